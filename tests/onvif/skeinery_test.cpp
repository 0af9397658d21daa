// Skeinery's thread and mutex as the sessions and displays rely on them.
#include "pellora/outside/skeinery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Repetition is called by the worker thread. calls counts the calls, and inside is true while one
// is running. With stopFromInsideAt set, the third call destroys the thread from within. The
// destructor stops the thread before the atomics it touches go away.
class Counter : public Skein::CThread {
 public:
  std::atomic<int> calls{0};
  std::atomic<bool> inside{false};
  std::atomic<bool> stopFromInsideAt{false};
  int sleepMs = 1;
  ~Counter() override { DestroyThread(); }

 protected:
  void Repetition() override {
    inside = true;
    ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    // DestroyThread runs here on the worker thread itself. DestroyFromRepetitionEndsTheLoop
    // expects exactly 3 calls, so this call must end the loop rather than block waiting for
    // itself.
    if (stopFromInsideAt && calls >= 3) DestroyThread();
    inside = false;
  }
};

// Polls every millisecond until the condition holds or the limit passes, then checks the condition
// one last time.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return condition();
}

TEST(SkeinThread, RepeatsUntilDestroyAndDestroyReturnsAfterTheThreadEnded) {
  Counter t;
  // With 20 ms calls, DestroyThread is likely to arrive in the middle of a Repetition. inside then
  // shows whether it waited for that call to end.
  t.sleepMs = 20;
  ASSERT_TRUE(t.CreateThread(true, 0));
  ASSERT_TRUE(waitFor([&] { return t.calls >= 3; }, 5000ms));
  t.DestroyThread();
  EXPECT_FALSE(t.IsRunning());
  EXPECT_FALSE(t.inside);  // no Repetition still running
  int after = t.calls;
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(t.calls, after);
  t.DestroyThread();  // a second call is harmless
}

TEST(SkeinThread, OnceWhenNotRepeating) {
  Counter t;
  ASSERT_TRUE(t.CreateThread(false, 0));
  ASSERT_TRUE(waitFor([&] { return !t.IsRunning(); }, 5000ms));
  EXPECT_EQ(t.calls, 1);
  t.DestroyThread();
}

TEST(SkeinThread, PauseSpacesTheCallsAndDestroyCutsItShort) {
  Counter t;
  // The second argument spaces the calls 10 seconds apart. DestroyThread must cut that pause short
  // within 2 seconds, after exactly one call.
  ASSERT_TRUE(t.CreateThread(true, 10000));
  ASSERT_TRUE(waitFor([&] { return t.calls >= 1; }, 5000ms));
  auto begin = std::chrono::steady_clock::now();
  t.DestroyThread();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
  EXPECT_EQ(t.calls, 1);
}

TEST(SkeinThread, DestroyFromRepetitionEndsTheLoop) {
  Counter t;
  t.stopFromInsideAt = true;
  ASSERT_TRUE(t.CreateThread(true, 0));
  ASSERT_TRUE(waitFor([&] { return !t.IsRunning(); }, 5000ms));
  EXPECT_EQ(t.calls, 3);
  t.DestroyThread();
}

TEST(SkeinThread, CannotStartTwiceButCanRestartAfterDestroy) {
  Counter t;
  ASSERT_TRUE(t.CreateThread(true, 0));
  EXPECT_FALSE(t.CreateThread(true, 0));
  t.DestroyThread();
  int before = t.calls;
  ASSERT_TRUE(t.CreateThread(true, 0));
  ASSERT_TRUE(waitFor([&] { return t.calls > before; }, 5000ms));
  t.DestroyThread();
}

TEST(SkeinMutex, ExcludesConcurrentWriters) {
  Skein::CMutex m;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 20000; ++k) {
        m.Lock();
        // The read and the write are separate steps, so lost updates would show if the lock
        // failed. Four threads of 20000 increments should give 80000.
        long v = counter;
        counter = v + 1;
        m.Unlock();
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, 80000);
}

}  // namespace
