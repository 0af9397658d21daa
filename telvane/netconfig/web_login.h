#pragma once
// The check of a user name and password against a device's web interface, made before a device
// below type 500 is changed or upgraded. Only the status text of the answers is looked at.
#include <functional>
#include <string>

namespace telvane {

class CHttpRequest;

struct WebLoginInputs {
  std::string user;
  std::string password;
  std::string currentAddress;  // the address text the change works with
  std::string listedHttpPort;  // the selected row's "HTTP Port" text, not the port edit
  std::string model;           // the selected row's "Model" text
};

// The queries, asked in this order until one answers "200 OK".
inline constexpr const char* kWebLoginQueries[] = {
    "/vb.htm?paratest=authority",
    "/vb.htm?getserialnum=",
    "/vb.htm?getmervicsn=",
};

// Returns 1 when the device accepted the credentials, 0 otherwise; shows nothing itself. An empty
// password calls `restoreAddressControl` with the current address and asks nothing; an empty
// Model asks nothing either, after `storedToken` has been updated. `storedToken` receives the
// Basic token that every request of the check carries. `http` defaults to a client of its own.
int VerifyWebLogin(const WebLoginInputs& inputs, std::string& storedToken,
                   const std::function<void(const std::string& address)>& restoreAddressControl,
                   CHttpRequest* http = nullptr);

}  // namespace telvane
