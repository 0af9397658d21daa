/*
 * Each start() runs one thread that sleeps on the condition variable until the next step or
 * `until`, posting whenever it wakes without being stopped. stop() sets the flag under the mutex
 * and joins.
 */
#include "telvane/command/message_ticker.h"

#include <algorithm>

namespace telvane {

void CMessageTicker::start(IMessageTarget& target, uint32_t message, std::chrono::milliseconds interval,
                           Clock::time_point until) {
  stop();
  stopping_ = false;
  // A zero interval would post without pause.
  const auto step = std::max(interval, std::chrono::milliseconds(1));
  thread_ = std::thread([this, &target, message, step, until] {
    auto next = Clock::now() + step;
    std::unique_lock lock(mutex_);
    for (;;) {
      const auto at = std::min(next, until);
      if (wake_.wait_until(lock, at, [this] { return stopping_; })) return;
      // The mutex is released around post() so stop() can take it while a post runs.
      lock.unlock();
      target.post(Message::plain(message));
      lock.lock();
      if (at >= until) return;
      next += step;
    }
  });
}

void CMessageTicker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace telvane
