/*
 * Checks a user name and password by fetching each of kWebLoginQueries from the device with a
 * Basic token, stopping at the first whose header contains "200 OK".
 */
#include "telvane/netconfig/web_login.h"

#include "platform/text_codec.h"
#include "telvane/webaccess/base64.h"
#include "telvane/webaccess/http_request.h"

namespace telvane {

int VerifyWebLogin(const WebLoginInputs& inputs, std::string& storedToken,
                   const std::function<void(const std::string& address)>& restoreAddressControl, CHttpRequest* http) {
  if (inputs.password.empty()) {
    if (restoreAddressControl) restoreAddressControl(inputs.currentAddress);
    return 0;
  }
  // The token is base64 of "user:password" after conversion from UTF-8 to ANSI, and it is stored
  // before the Model check.
  storedToken = base64Encode(platform::utf8ToAnsi(inputs.user + ":" + inputs.password));
  std::string base = inputs.currentAddress + ":" + inputs.listedHttpPort;
  if (inputs.model.empty()) return 0;

  CHttpRequest ownClient;
  // A client passed in by the caller is used; otherwise a local one serves every query.
  CHttpRequest& client = http ? *http : ownClient;
  for (const char* query : kWebLoginQueries) {
    std::string header, body, requestText;
    std::string url = platform::utf8ToAnsi("http://" + base + query);
    // Both a FetchUrl result of 1 and "200 OK" in the header are needed; anything else moves on to
    // the next query.
    if (FetchUrl(client, url, storedToken, header, body, requestText) == 1 &&
        header.find("200 OK") != std::string::npos)
      return 1;
  }
  return 0;
}

}  // namespace telvane
