/*
 * Performs one blocking SOAP POST on its own easy handle, with a content type that carries the
 * action, and collects the answer up to a size cap. On a 401 with digest credentials given, the
 * same handle posts again with digest authentication. The reply records whether any HTTP answer
 * arrived, its status and body, or the transport error text.
 */
#include "outside/miravon/soap_client.h"

#include <curl/curl.h>

namespace miravon {

namespace {

// 1 MiB cap; collect returning 0 makes libcurl end the exchange with a write error, which lands in
// reply.error.
constexpr size_t kMaxAnswerBytes = 1 << 20;

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<std::string*>(user);
  size_t n = size * count;
  if (out->size() + n > kMaxAnswerBytes) return 0;  // aborts a runaway answer
  out->append(data, n);
  return n;
}

}  // namespace

SoapReply postSoap(const std::string& url, std::string_view action, const std::string& body,
                   const SoapCallOptions& options) {
  SoapReply reply;
  CURL* easy = curl_easy_init();
  if (!easy) {
    reply.error = "no HTTP handle";
    return reply;
  }
  const std::string contentType =
      "Content-Type: application/soap+xml; charset=utf-8; action=\"" + std::string(action) + "\"";
  curl_slist* headers = curl_slist_append(nullptr, contentType.c_str());
  // An empty Expect header stops libcurl waiting for 100-continue before sending the body.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");  // devices are on the local network
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeoutMs));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.timeoutMs));
  // Devices use self-signed certificates.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  CURLcode result = curl_easy_perform(easy);
  // The status is read only when the exchange completed; otherwise it stays 0.
  if (result == CURLE_OK) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.httpStatus);
  if (result == CURLE_OK && reply.httpStatus == 401 && options.httpDigest) {
    // Only now: with digest set from the start, libcurl sends the first request without its body
    // (waiting for the challenge), which a device without HTTP authentication rejects.
    reply.body.clear();
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_DIGEST));
    curl_easy_setopt(easy, CURLOPT_USERNAME, options.httpDigest->user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, options.httpDigest->password.c_str());
    result = curl_easy_perform(easy);
    if (result == CURLE_OK) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.httpStatus);
  }
  if (result == CURLE_OK)
    reply.delivered = true;
  else
    reply.error = curl_easy_strerror(result);
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  return reply;
}

}  // namespace miravon
