#pragma once
// Serves each device's web interface on its HTTP port: the "/vb.htm" pages with Basic
// authorization and the upgrade progress page. One listener per distinct port on 0.0.0.0; the
// device is the one that owns the address the client connected to.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/udp_socket.h"
#include "sim/sim_service.h"
#include "sim/upgrade_receiver.h"

namespace sim {

struct WebRequest {
  std::string method;
  std::string target;         // as written in the request line
  std::string authorization;  // the Basic token, "" when absent
  bool hasBasic = false;
};

// Parses the request head (up to the empty line); nullopt when the request line is malformed.
std::optional<WebRequest> parseWebRequest(const std::string& head);
// The page a target asks for: paratest, getserialnum, getmervicsn, upgradeprocess; "" otherwise.
std::string webQueryOf(const std::string& target);
// Base64 decoding of a Basic token; nullopt for text that is not valid Base64.
std::optional<std::string> decodeBasicToken(const std::string& token);

class WebServer : public ISimService {
 public:
  static constexpr size_t kWorkers = 16;
  static constexpr size_t kMaxPending = 128;
  static constexpr size_t kMaxRequestHead = 16 * 1024;

  std::string name() const override { return "web"; }
  bool start(Fleet& fleet) override;
  void stop() override;
  ~WebServer() override { stop(); }

 private:
  bool listenOn(uint32_t port);
  void acceptLoop();
  void workerLoop();
  void serve(platform::SocketHandle s);
  // Reads one request head; "" when the peer closed, went quiet too long or the server stops.
  std::string readHead(platform::SocketHandle s, std::chrono::milliseconds idleLimit);
  std::string respond(const SimDevice* device, size_t deviceIndex, uint16_t port, const std::string& head,
                      bool& keepOpen);
  std::string progressValue(size_t deviceIndex, const SimDevice& d);

  Fleet* fleet_ = nullptr;
  std::mutex listenerLock_;
  std::vector<platform::SocketHandle> listeners_;
  std::set<uint32_t> listenerPorts_;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::vector<std::thread> workers_;
  std::mutex queueLock_;
  std::condition_variable queueReady_;
  std::deque<platform::SocketHandle> pending_;
  std::mutex progressLock_;
  std::map<size_t, std::chrono::steady_clock::time_point> progressStart_;
  UpgradeReceiver upgrade_;  // takes the connections that open with the TCP upgrade command
};

}  // namespace sim
