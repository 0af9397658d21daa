#pragma once
// Posts one message to a front end at a fixed interval, from a thread of its own, until a given
// time (the last post falls on it) or until stopped. A command that has to wait a while on the
// front end's loop uses it instead of blocking the loop or asking the front end for a timer.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "telvane/command/message.h"

namespace telvane {

class CMessageTicker {
 public:
  using Clock = std::chrono::steady_clock;

  CMessageTicker() = default;
  ~CMessageTicker() { stop(); }
  CMessageTicker(const CMessageTicker&) = delete;
  CMessageTicker& operator=(const CMessageTicker&) = delete;

  // Posts `message` (plain) to `target` every `interval` from now, and a last time at `until`.
  // A ticker still running is stopped first.
  void start(IMessageTarget& target, uint32_t message, std::chrono::milliseconds interval, Clock::time_point until);
  // Returns once the thread has gone: nothing is posted afterwards. Safe to repeat.
  void stop();
  bool running() const { return thread_.joinable(); }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace telvane
