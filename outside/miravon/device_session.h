#pragma once
// One logged-in ONVIF device: the device's clock offset, where its services live, and the
// exchanges behind Miravon's connect, network change, network read and PTZ calls.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "outside/miravon/device_queries.h"
#include "outside/miravon/session_requests.h"
#include "outside/miravon/soap_client.h"
#include "pellora/outside/miravon.h"

namespace miravon {

// The settings a change asks for; what is absent stays as it is.
struct NetworkSettings {
  bool dhcp = false;
  uint32_t address = 0;  // with prefixLength, when not DHCP
  int prefixLength = 0;
  std::optional<uint32_t> gateway;
  std::optional<uint32_t> dns;
  std::optional<int> httpPort;
};

// Reads the change from a record laid out like QvDeviceRecord; nullopt (with the reason) when a
// field that is needed cannot be read: a bad address or mask, a port outside 0..65535.
std::optional<NetworkSettings> settingsFromRecord(const QvDeviceRecord& record, std::string& why);

enum class ConnectResult { Ok, Unreachable, Refused };
enum class ChangeResult { Ok, Failed };

class CDeviceSession {
 public:
  CDeviceSession(uint32_t address, int port, Credentials credentials, int timeoutMs = 5000);

  ConnectResult connect();
  ChangeResult setNetwork(const NetworkSettings& settings);
  bool readNetwork(QvDeviceRecord& out);
  bool ptz(int32_t command, int32_t speed);

  int64_t clockOffsetSeconds() const { return clockOffset_; }
  const std::string& deviceUrl() const { return deviceUrl_; }
  // The last refusal or transport error, for the diagnostic log.
  const std::string& lastError() const { return lastError_; }

 private:
  SoapReply call(Service service, const std::string& url, std::string_view operation, std::string_view inner = {},
                 bool withToken = true);
  // Calls and checks that the answer is `operation`Response.
  bool ask(Service service, const std::string& url, std::string_view operation, std::string_view inner,
           std::string* answer = nullptr);
  void readClock();
  void resolveServices();
  std::string urlFor(uint32_t address, int port) const;

  std::mutex lock_;  // one exchange at a time per device
  uint32_t address_;
  int port_;
  Credentials credentials_;
  int timeoutMs_;
  int64_t clockOffset_ = 0;
  std::string deviceUrl_;
  std::string mediaUrl_, ptzUrl_, profileToken_;
  bool servicesResolved_ = false;
  std::string lastError_;
};

}  // namespace miravon
