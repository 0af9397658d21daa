#pragma once
// One Quillet session: the link to a device, its login, the requests that wait for replies, the
// package upload and the events the caller receives on the session's callback thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "outside/devlink/callback_thread.h"
#include "outside/devlink/device_link.h"
#include "outside/quillet/quillet.h"
#include "outside/quillet/quillet_wire.h"

namespace quillet {

struct WaitTimes {
  int connectMs = 5000;
  int extraAttempts = 0;
  int replyMs = 10000;
};

struct LoginParams {
  std::string address;
  uint16_t servicePort = wire::kServicePort;
  wire::LoginRequest request;
  QuilletEventCallback callback = nullptr;
  void* user = nullptr;
};

class Session {
 public:
  Session(int32_t handle, LoginParams params, WaitTimes times);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void start();
  // Ends the link and every thread of the session; no event is delivered afterwards (except by
  // a callback that is running the stop itself).
  void stop();

  // Starts the upload; false when not logged in, already upgrading or the file is unusable.
  bool startUpgrade(const std::string& path);
  // A request answered by the device: the reply's payload after its result word is put in
  // `rest`; nullopt when the link is down or no reply came in time.
  std::optional<uint32_t> request(uint16_t type, std::vector<uint8_t> payload, std::vector<uint8_t>* rest = nullptr);

 private:
  enum class UpgradeState { Idle, Running, Ended };

  void linkLoop();
  bool login();
  void serveLink();
  void handleFrame(const wire::Frame& frame);
  void handleStatus(const wire::Status& status);
  void upload(const std::string& path, uint32_t size);
  bool sendFrame(uint16_t type, uint16_t seq, const std::vector<uint8_t>& payload);
  enum class Read { Frame, Quiet, Broken };
  // One complete frame if one is buffered or arrives within waitMs. Broken: the device closed
  // the link, the socket failed or the device broke the framing.
  Read readFrame(wire::Frame& out, int waitMs);
  void progress(int percent);
  void endUpgrade(bool done);
  void emit(int32_t code, std::optional<int32_t> percent = std::nullopt);
  void linkEnded();

  const int32_t handle_;
  const LoginParams params_;
  const WaitTimes times_;
  devlink::DeviceLink link_;
  devlink::CallbackThread callbacks_;
  wire::FrameReader reader_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> loggedIn_{false};
  std::atomic<bool> linkUp_{false};
  std::atomic<bool> uploadBusy_{false};
  std::thread linkThread_;
  std::thread uploadThread_;

  std::mutex lock_;  // guards what follows
  std::condition_variable replied_;
  uint16_t nextSeq_ = 1;
  std::map<uint16_t, std::optional<wire::Frame>> pending_;
  UpgradeState upgrade_ = UpgradeState::Idle;
  uint32_t upgradeSize_ = 0;
  int lastPercent_ = -1;
};

}  // namespace quillet
