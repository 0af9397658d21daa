#pragma once
// One thread that runs posted tasks in order: the library's own thread on which a user's
// callbacks run, so that a callback may call back into the library (a request that waits for a
// reply read by another thread) without blocking the connection.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace devlink {

class CallbackThread {
 public:
  CallbackThread();
  ~CallbackThread();
  CallbackThread(const CallbackThread&) = delete;
  CallbackThread& operator=(const CallbackThread&) = delete;

  // Tasks posted after stop() are dropped.
  void post(std::function<void()> task);
  // No task starts after this returns; pending ones are dropped. Waits for a running task to end,
  // unless called from that task itself (a callback that closes its own session), in which case
  // the thread ends on its own once the task returns.
  void stop();
  bool onThisThread() const;

 private:
  struct State {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
  };
  static void run(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace devlink
