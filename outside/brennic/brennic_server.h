#pragma once
// One Brennic server connection: the login made while opening, the link kept alive afterwards,
// requests that wait for replies, the package update and the callbacks on the connection's own
// callback thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "outside/brennic/brennic.h"
#include "outside/brennic/brennic_wire.h"
#include "outside/devlink/callback_thread.h"
#include "outside/devlink/device_link.h"

namespace brennic {

class Server {
 public:
  Server(int32_t handle, int waitMs) : handle_(handle), waitMs_(waitMs) {}
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Connects and logs in on the caller's thread; on BRN_OK the link is served from then on.
  int32_t open(uint32_t address, uint16_t port, const std::string& user, const std::string& password);
  void stop();

  int32_t registerCallback(BRN_ServerMsgCallback callback, void* context);
  int32_t info(BRN_ServerInfo& out);
  int32_t startUpdate(const std::string& path, BRN_UpdateProgressCallback callback, void* context);

 private:
  enum class Read { Frame, Quiet, Broken };
  Read readFrame(wire::Frame& out, int waitMs);
  bool sendFrame(uint32_t command, uint32_t seq, const std::vector<uint8_t>& body);
  // The reply's status, or a BRN_ERR_ code (negative) when none came; the rest of the reply's
  // body goes to `rest`.
  int64_t request(uint32_t command, const std::vector<uint8_t>& body, std::vector<uint8_t>* rest = nullptr);
  void serveLink();
  void handleFrame(const wire::Frame& f);
  void handleNotice(const wire::Notice& n);
  void upload(const std::string& path, uint32_t size);
  void report(int percent, bool ended, int32_t result);
  void message(int32_t message, int32_t value, const std::string& text);

  const int32_t handle_;
  const int waitMs_;
  devlink::DeviceLink link_;
  devlink::CallbackThread callbacks_;
  wire::FrameReader reader_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> linkUp_{false};
  std::atomic<bool> uploadBusy_{false};
  std::thread linkThread_;
  std::thread uploadThread_;

  std::mutex lock_;  // guards what follows
  std::condition_variable replied_;
  uint32_t nextSeq_ = 0;
  std::map<uint32_t, std::optional<wire::Frame>> pending_;
  BRN_ServerMsgCallback messageCallback_ = nullptr;
  void* messageContext_ = nullptr;
  BRN_UpdateProgressCallback progressCallback_ = nullptr;
  void* progressContext_ = nullptr;
  bool updating_ = false;
  uint32_t updateSize_ = 0;
  uint32_t confirmed_ = 0;
  int lastPercent_ = -1;
};

}  // namespace brennic
