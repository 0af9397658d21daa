#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pellora/outside/skeinery.h"

namespace Skein {

struct CThread::State {
  std::mutex lock;
  std::condition_variable wake;  // cuts a pause short when the thread is asked to end
  std::atomic<bool> stop{false};
  std::atomic<bool> running{false};
  std::thread thread;
};

CThread::CThread() : state_(new State) {}

CThread::~CThread() {
  // A derived object is already gone here, so its Repetition must not run any more: the owner
  // is expected to call DestroyThread first. Still, never leave a joinable thread behind.
  DestroyThread();
  delete state_;
}

bool CThread::CreateThread(bool repeat, int pauseMs) {
  std::lock_guard guard(state_->lock);
  if (state_->running || state_->thread.joinable()) return false;
  state_->stop = false;
  state_->running = true;
  try {
    state_->thread = std::thread([this, repeat, pauseMs] {
      while (!state_->stop) {
        try {
          Repetition();
        } catch (...) {
          // An exception must not end the process from a library thread; the loop goes on.
        }
        if (!repeat) break;
        if (pauseMs > 0) {
          std::unique_lock wait(state_->lock);
          state_->wake.wait_for(wait, std::chrono::milliseconds(pauseMs), [this] { return state_->stop.load(); });
        }
      }
      state_->running = false;
    });
  } catch (...) {
    state_->running = false;
    return false;
  }
  return true;
}

void CThread::DestroyThread() {
  std::thread finished;
  {
    std::lock_guard guard(state_->lock);
    state_->stop = true;
    if (!state_->thread.joinable()) return;
    if (state_->thread.get_id() == std::this_thread::get_id()) return;  // asked from Repetition
    finished = std::move(state_->thread);
  }
  state_->wake.notify_all();
  finished.join();
}

bool CThread::IsRunning() const { return state_->running; }

bool CThread::StopRequested() const { return state_->stop; }

}  // namespace Skein
