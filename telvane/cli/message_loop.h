#pragma once
// The command line's stand-in for the main window's message queue: workers post, the main
// thread takes messages in order and runs the handlers.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "telvane/discovery/window_messages.h"

namespace telvane::cli {

struct Message {
  uint32_t id;
  uintptr_t wParam;
  intptr_t lParam;
};

class MessageLoop : public IMessageTarget {
 public:
  bool post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  // Waits until a message arrives or `deadline` passes.
  std::optional<Message> next(std::chrono::steady_clock::time_point deadline);
  // Takes a message if one is queued, without waiting.
  std::optional<Message> poll();
  // Waits like next(), then takes every queued message at once (in order), so that a burst of
  // replies costs one lock and one wake-up rather than one per message.
  void takeAll(std::chrono::steady_clock::time_point deadline, std::deque<Message>& out);

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<Message> queue_;
};

}  // namespace telvane::cli
