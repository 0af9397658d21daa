// Session table and handle lookups, login timing and the diagnostic line format.
#include "pellora/pellora_state.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "pellora/pellora.h"
#include "pellora/pellora_log.h"

namespace {

using pellora::CClient;

// Sessions are opaque here: the table never looks inside them.
CClient* fakeSession(int n) {
  static char storage[pellora::kSessionSlots];
  return reinterpret_cast<CClient*>(&storage[n]);
}

class SessionTable : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int i = 1; i < pellora::kSessionSlots; ++i) pellora::removeSession(i);
  }
};

TEST_F(SessionTable, AddFillsEntriesFromOneAndNeverZero) {
  EXPECT_EQ(pellora::addSession(fakeSession(1)), 1);
  EXPECT_EQ(pellora::addSession(fakeSession(2)), 2);
  EXPECT_EQ(pellora::removeSession(1), fakeSession(1));
  EXPECT_EQ(pellora::addSession(fakeSession(3)), 1);  // the freed entry is used again
  EXPECT_EQ(pellora::addSession(nullptr), 0);
}

TEST_F(SessionTable, HoldsAtMost127Sessions) {
  for (int i = 1; i < pellora::kSessionSlots; ++i) ASSERT_EQ(pellora::addSession(fakeSession(i)), i);
  EXPECT_EQ(pellora::addSession(fakeSession(0)), 0);
  EXPECT_EQ(pellora::findSession(127), fakeSession(127));
}

TEST_F(SessionTable, LookupBySessionHandle) {
  pellora::addSession(fakeSession(1));  // handle 1
  for (int i = 2; i < pellora::kSessionSlots; ++i) pellora::addSession(fakeSession(i));
  pellora::removeSession(5);
  struct Case {
    int32_t handle;
    CClient* expected;
  };
  const Case cases[] = {
      {1, fakeSession(1)},
      {127, fakeSession(127)},
      {0, nullptr},                     // entry 0 is never used
      {128, nullptr},                   // beyond the table
      {5, nullptr},                     // empty entry
      {-1, nullptr},                    // low bits 0xFFFF read as -1
      {0xFFFF, nullptr},                // the same low bits
      {0x8000, nullptr},                // negative as a signed 16-bit number
      {(3 << 16) | 2, fakeSession(2)},  // only the low 16 bits count
      {static_cast<int32_t>(0x7FFF0080), nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(pellora::findSession(c.handle), c.expected) << "handle " << c.handle;
}

TEST_F(SessionTable, LookupByChannelHandle) {
  pellora::addSession(fakeSession(1));
  pellora::addSession(fakeSession(2));
  struct Case {
    int32_t handle;
    bool found;
    int32_t session;
    int32_t channel;
  };
  const Case cases[] = {
      {65536, true, 1, 0},  // what opening channel 0 of session 1 returns
      {(2 << 16) | 127, true, 2, 127},
      {(1 << 16) | 128, false, 0, 0},  // channel beyond 127
      {(1 << 16) | 0xFFFF, false, 0, 0},
      {-1, false, 0, 0},
      {(128 << 16), false, 0, 0},  // session part beyond 127
      {static_cast<int32_t>(0xFFFF0000u), false, 0, 0},
      {(3 << 16), false, 0, 0},  // empty entry
      {0, false, 0, 0},          // session 0
      {5, false, 0, 0},          // channel 5 of session 0
  };
  for (const Case& c : cases) {
    auto ref = pellora::findChannel(c.handle);
    ASSERT_EQ(ref.has_value(), c.found) << "handle " << c.handle;
    if (!ref) continue;
    EXPECT_EQ(ref->session, fakeSession(c.session));
    EXPECT_EQ(ref->sessionIndex, c.session);
    EXPECT_EQ(ref->channel, c.channel);
  }
  EXPECT_EQ(pellora::makeChannelHandle(1, 0), 65536);
  EXPECT_EQ(pellora::makeChannelHandle(127, 5), (127 << 16) | 5);
}

TEST_F(SessionTable, RemoveAcceptsOnlyValidHandles) {
  pellora::addSession(fakeSession(1));
  EXPECT_EQ(pellora::removeSession(0), nullptr);
  EXPECT_EQ(pellora::removeSession(128), nullptr);
  EXPECT_EQ(pellora::removeSession(-1), nullptr);
  EXPECT_EQ(pellora::findSession(1), fakeSession(1));
  EXPECT_EQ(pellora::removeSession(1), fakeSession(1));
  EXPECT_EQ(pellora::removeSession(1), nullptr);
}

TEST(GlobalLock, IsRecursiveAndExcludesOtherThreads) {
  std::recursive_mutex& lock = pellora::globalLock();
  std::lock_guard outer(lock);
  {
    std::lock_guard inner(lock);                  // the same thread enters again
    EXPECT_EQ(pellora::findSession(0), nullptr);  // lookups take it too
  }
  bool otherGotIt = true;
  std::thread other([&] {
    otherGotIt = lock.try_lock();
    if (otherGotIt) lock.unlock();
  });
  other.join();
  EXPECT_FALSE(otherGotIt);
}

TEST(LoginTiming, StartsAtNoLimitAndTenSecondsAndFollowsSetWaitTime) {
  pellora::LoginTiming initial = pellora::loginTiming();
  EXPECT_EQ(initial.attemptLimit, -1);
  EXPECT_EQ(initial.retrySeconds, 10);
  pellora::setLoginTiming({3, 7});
  EXPECT_EQ(pellora::loginTiming().attemptLimit, 3);
  EXPECT_EQ(pellora::loginTiming().retrySeconds, 7);
  pellora::setLoginTiming(initial);
}

TEST(DiagnosticLine, PrefixAndLimit) {
  EXPECT_EQ(pellora::formatLogLine("CClient::LoginAccess", 3, "login %s %d", "10.1.1.5", 80),
            "[CClient::LoginAccess:3]login 10.1.1.5 80");
  std::string longText(5000, 'x');
  std::string line = pellora::formatLogLine("CDisplay::Run", 12, "%s", longText.c_str());
  EXPECT_EQ(line.size(), 1023u);
  EXPECT_EQ(line.rfind("[CDisplay::Run:12]xxx", 0), 0u);
  // A very long operation name still yields a bounded line.
  std::string longName(2000, 'n');
  EXPECT_EQ(pellora::formatLogLine(longName.c_str(), 1, "tail").size(), 1023u);
}

}  // namespace
