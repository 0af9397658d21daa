/*
 * Runs posted tasks one at a time, in posting order, on one worker thread. The worker holds its
 * own shared_ptr to the state, so it can outlive the CallbackThread when stop is called from
 * inside a task.
 */
#include "outside/devlink/callback_thread.h"

namespace devlink {

CallbackThread::CallbackThread() : state_(std::make_shared<State>()) { thread_ = std::thread(run, state_); }

CallbackThread::~CallbackThread() { stop(); }

void CallbackThread::run(std::shared_ptr<State> state) {
  std::unique_lock guard(state->lock);
  while (true) {
    state->wake.wait(guard, [&] { return state->stopping || !state->tasks.empty(); });
    if (state->stopping) return;
    std::function<void()> task = std::move(state->tasks.front());
    state->tasks.pop_front();
    // The lock is released while a task runs, so the task may post or stop without deadlock.
    guard.unlock();
    task();
    guard.lock();
  }
}

void CallbackThread::post(std::function<void()> task) {
  {
    std::lock_guard guard(state_->lock);
    if (state_->stopping) return;
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

void CallbackThread::stop() {
  {
    std::lock_guard guard(state_->lock);
    state_->stopping = true;
    // Tasks still queued are dropped; a task already running is allowed to finish.
    state_->tasks.clear();
  }
  state_->wake.notify_all();
  if (!thread_.joinable()) return;
  // A thread cannot join itself, so stop called from inside a task detaches the worker instead.
  if (onThisThread())
    thread_.detach();  // the thread holds its own state and ends after this task
  else
    thread_.join();
}

bool CallbackThread::onThisThread() const { return thread_.get_id() == std::this_thread::get_id(); }

}  // namespace devlink
