#pragma once
// A bound on one blocking send as a whole. A socket's send timeout bounds each system call, but a
// call that got part of its bytes out before the timeout returns that part, and the send goes on
// with the rest: a device that takes a few bytes now and then would hold an upload for ever. The
// deadline is armed before a send and disarmed after it; when it passes first, `onExpiry` runs on
// the deadline's own thread (it makes the blocked send return, say by shutting the socket down).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace telvane {

class CSendDeadline {
 public:
  explicit CSendDeadline(std::function<void()> onExpiry);
  ~CSendDeadline();
  CSendDeadline(const CSendDeadline&) = delete;
  CSendDeadline& operator=(const CSendDeadline&) = delete;

  void arm(std::chrono::milliseconds within);
  // True when the deadline passed before this call (onExpiry has then been called or is running).
  bool disarm();

 private:
  using Clock = std::chrono::steady_clock;
  void watch();

  std::function<void()> onExpiry_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::optional<Clock::time_point> deadline_;
  bool expired_ = false;
  bool quit_ = false;
  std::thread thread_;  // started at the first arm
};

}  // namespace telvane
