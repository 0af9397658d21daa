/*
 * A mutex-guarded queue of messages. Worker threads fill it with post, and the main thread drains
 * it, either one at a time with poll or in whole batches with takeAll. The condition variable
 * wakes a waiting takeAll when post adds a message.
 */
#include "telvane/cli/message_loop.h"

namespace telvane::cli {

bool MessageLoop::post(Message message) {
  {
    std::lock_guard guard(lock_);
    queue_.push_back(std::move(message));
  }
  // Notified after the lock is released, so the woken waiter does not block on the mutex at once.
  arrived_.notify_one();
  return true;
}

std::optional<Message> MessageLoop::poll() {
  std::lock_guard guard(lock_);
  if (queue_.empty()) return std::nullopt;
  Message m = std::move(queue_.front());
  queue_.pop_front();
  return m;
}

void MessageLoop::takeAll(std::chrono::steady_clock::time_point deadline, std::deque<Message>& out) {
  out.clear();
  std::unique_lock guard(lock_);
  // The predicate covers spurious wake-ups and messages posted before the wait began; on timeout
  // with nothing queued, out stays empty.
  if (!arrived_.wait_until(guard, deadline, [this] { return !queue_.empty(); })) return;
  // After the swap, queue_ holds out's cleared contents, so it is empty again.
  out.swap(queue_);
}

}  // namespace telvane::cli
