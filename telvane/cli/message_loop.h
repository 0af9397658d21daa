#pragma once
// The command line's stand-in for the main window's message queue: workers post, the main
// thread takes the messages in order and hands them to the dispatch.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "telvane/command/message.h"

namespace telvane::cli {

class MessageLoop : public IMessageTarget {
 public:
  bool post(Message message) override;
  // Takes a message if one is queued, without waiting.
  std::optional<Message> poll();
  // Waits until a message arrives or `deadline` passes, then takes every queued message at once
  // (in order), so that a burst of replies costs one lock and one wake-up rather than one each.
  void takeAll(std::chrono::steady_clock::time_point deadline, std::deque<Message>& out);

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<Message> queue_;
};

}  // namespace telvane::cli
