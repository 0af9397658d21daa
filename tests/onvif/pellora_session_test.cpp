// Device sessions behind the exports, with a fake ONVIF library and a clock the test turns: the
// login thread's attempts and retries, the event table, the session table, the handle rules of
// the session calls and what they hand to the library.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pellora/client.h"
#include "pellora/miravon_calls.h"
#include "pellora/pellora.h"
#include "pellora/pellora_state.h"
#include "pellora/session_clock.h"

namespace {

using namespace std::chrono_literals;

// What the fake library saw and how it answers.
struct Fake {
  // Logins fail unless a test sets 0. The counters are atomic because the login thread calls the
  // fakes while the test reads them.
  std::atomic<int> connectResult{-1};
  std::atomic<int> connects{0};
  std::atomic<int> disconnects{0};
  std::atomic<int> setResult{0};
  std::atomic<int> setCalls{0};
  std::atomic<int> ptzResult{0};
  std::atomic<int> ptzCalls{0};
  // Guards the strings and arrays below, which the fakes write from the login thread.
  std::mutex lock;
  std::string connectAddress, connectUser, connectPassword;
  int32_t connectPort = 0;
  int32_t setCommand = 0, setArgs[3] = {};
  OnvifResult setRecord{};
  int32_t ptzWords[3] = {};
};
Fake* g_fake = nullptr;
// The seconds that testClock returns. Only the test moves it, so retries follow this value, not
// real time; each test starts it at 1000.
std::atomic<int32_t> g_now{1000};

int32_t fakeInit(int32_t) { return 0; }
int32_t fakeCleanup(int32_t) { return 0; }
int32_t fakeWait(int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t fakeStart(int32_t*, int32_t, QvSearchCallback, void*) { return 0; }
int32_t fakeStop(int32_t*) { return 0; }
int32_t fakeConnect(QvDeviceDescriptor* d) {
  {
    std::lock_guard guard(g_fake->lock);
    // Copied under the lock because the test reads these fields from its own thread.
    g_fake->connectAddress = d->params->address;
    g_fake->connectUser = d->params->user;
    g_fake->connectPassword = d->params->password;
    g_fake->connectPort = d->params->port;
  }
  ++g_fake->connects;
  return g_fake->connectResult;
}
int32_t fakeDisconnect(QvDeviceDescriptor*) {
  ++g_fake->disconnects;
  return 0;
}
int32_t fakeSet(QvDeviceDescriptor*, int32_t command, void* record, int32_t a, int32_t b, int32_t c) {
  std::lock_guard guard(g_fake->lock);
  ++g_fake->setCalls;
  g_fake->setCommand = command;
  // Copies sizeof(OnvifResult) bytes, so the record handed to the library must be at least that
  // long.
  std::memcpy(&g_fake->setRecord, record, sizeof(OnvifResult));
  g_fake->setArgs[0] = a;
  g_fake->setArgs[1] = b;
  g_fake->setArgs[2] = c;
  return g_fake->setResult;
}
int32_t fakePtz(QvDeviceDescriptor*, QvLiveViewDescriptor*, int32_t* words) {
  std::lock_guard guard(g_fake->lock);
  ++g_fake->ptzCalls;
  std::memcpy(g_fake->ptzWords, words, sizeof g_fake->ptzWords);
  return g_fake->ptzResult;
}
int32_t testClock() { return g_now; }

const pellora::MiravonCalls kFake{fakeInit,    fakeCleanup,    fakeWait, fakeStart, fakeStop,
                                  fakeConnect, fakeDisconnect, fakeSet,  fakePtz};

// Events as the caller's callback receives them.
struct Events {
  struct Event {
    int32_t handle, code;
    intptr_t parameter;
    void* user;
  };
  std::mutex lock;
  std::vector<Event> all;
  // user must be the Events object itself; the lock is needed because calls arrive from the login
  // thread.
  static void callback(int32_t handle, int32_t code, intptr_t parameter, void* user) {
    auto* self = static_cast<Events*>(user);
    std::lock_guard guard(self->lock);
    self->all.push_back({handle, code, parameter, user});
  }
  size_t count(int32_t code) {
    std::lock_guard guard(lock);
    size_t n = 0;
    for (const auto& e : all) n += e.code == code;
    return n;
  }
  std::vector<Event> copy() {
    std::lock_guard guard(lock);
    return all;
  }
};

// Polls every 5 ms until the limit, then checks once more, so a condition that turns true right at
// the deadline still counts.
template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = 2000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

class Sessions : public testing::Test {
 protected:
  // The fake and the clock are installed before Startup, and the clock restarts at 1000 for each
  // test.
  void SetUp() override {
    g_fake = &fake_;
    g_now = 1000;
    pellora::setMiravonCalls(&kFake);
    pellora::setSecondsClock(testClock);
    ZT_NET_Startup();
  }
  void TearDown() override {
    // Logs out every possible session handle, so no login thread outlives the test and calls into
    // a fake that is gone.
    for (int32_t h = 1; h < pellora::kSessionSlots; ++h) ZT_NET_Logout(h);
    // Puts back a limit of -1 and an interval of 10 for the next test.
    ZT_NET_SetWaitTime(5, -1, 10);
    ZT_NET_Cleanup();
    pellora::setSecondsClock(nullptr);
    pellora::setMiravonCalls(nullptr);
    g_fake = nullptr;
  }

  ZT_NET_CLIENTINFO info(Events* events) {
    ZT_NET_CLIENTINFO i{};
    std::strcpy(i.address, "10.1.1.7");
    i.port = 8000;
    std::strcpy(i.user, "admin");
    std::strcpy(i.password, "s3cret");
    i.userData = events;
    // info(nullptr) gives a login record with no callback.
    i.callback = events ? Events::callback : nullptr;
    return i;
  }

  Fake fake_;
};

TEST_F(Sessions, LoginAttemptsFollowTheLimitAndTheRetryInterval) {
  struct Case {
    int32_t limit;
    int expectedAttempts;  // after six retry intervals; -1: one per interval, never stopping
  };
  // Negative limits never stop. Limit 0 makes one attempt; limit 2 makes three, the first plus two
  // retries.
  const Case cases[] = {{-1, -1}, {0, 1}, {2, 3}, {-5, -1}};
  constexpr int32_t kInterval = 10;
  constexpr int kIntervals = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    fake_.connects = 0;
    fake_.connectResult = -1;
    g_now = 1000;
    ZT_NET_SetWaitTime(5, c.limit, kInterval);
    Events events;
    ZT_NET_CLIENTINFO i = info(&events);
    const int32_t handle = ZT_NET_Login(&i);
    ASSERT_EQ(handle, 1);
    // The first attempt is due at once, not after one interval.
    ASSERT_TRUE(eventually([&] { return fake_.connects == 1; }));
    for (int k = 1; k <= kIntervals; ++k) {
      // After limit 2 and k=1, the count is min(1,3)=1 before the last second and min(2,3)=2 after
      // it. At k=3 it stays at 3.
      g_now += kInterval - 1;  // one second short of the interval: no attempt
      std::this_thread::sleep_for(40ms);
      const int before = fake_.connects;
      EXPECT_EQ(before, c.expectedAttempts < 0 ? k : std::min(k, c.expectedAttempts));
      g_now += 1;
      const int want = c.expectedAttempts < 0 ? k + 1 : std::min(k + 1, c.expectedAttempts);
      EXPECT_TRUE(eventually([&] { return fake_.connects == want; }, 1000ms)) << "after interval " << k;
    }
    // Gives any stray extra attempt time to show before the count is taken.
    std::this_thread::sleep_for(40ms);
    const int attempts = fake_.connects;
    // Each failed attempt is reported once, as 0x601 on the session handle.
    EXPECT_TRUE(eventually([&] { return events.count(ZT_NET_EVENT_LOGIN_FAILED) == static_cast<size_t>(attempts); }));
    EXPECT_EQ(events.count(ZT_NET_EVENT_LOGIN_OK), 0u);
    // Every event is on the session handle, with parameter 0 and the caller's user pointer.
    for (const auto& e : events.copy()) {
      EXPECT_EQ(e.handle, handle);
      EXPECT_EQ(e.parameter, 0);
      EXPECT_EQ(e.user, &events);
    }
    EXPECT_EQ(ZT_NET_Logout(handle), 1);
  }
}

TEST_F(Sessions, SuccessfulLoginReportsOnceAndStopsTrying) {
  fake_.connectResult = 0;
  ZT_NET_SetWaitTime(5, 0, 10);
  Events events;
  ZT_NET_CLIENTINFO i = info(&events);
  const int32_t handle = ZT_NET_Login(&i);
  ASSERT_NE(handle, 0);
  ASSERT_TRUE(eventually([&] { return events.count(ZT_NET_EVENT_LOGIN_OK) == 1; }));
  // Far past the interval of 10, yet no second connect follows a successful one.
  g_now += 100;
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(fake_.connects, 1);
  EXPECT_EQ(events.copy().size(), 1u);
  EXPECT_EQ(events.copy()[0].handle, handle);
  // The library got the login record's address, port and credentials.
  {
    std::lock_guard guard(fake_.lock);
    EXPECT_EQ(fake_.connectAddress, "10.1.1.7");
    EXPECT_EQ(fake_.connectPort, 8000);
    EXPECT_EQ(fake_.connectUser, "admin");
    EXPECT_EQ(fake_.connectPassword, "s3cret");
  }
  EXPECT_EQ(ZT_NET_Logout(handle), 1);
  // Logging out of a connected session disconnects once.
  EXPECT_EQ(fake_.disconnects, 1);
}

TEST_F(Sessions, ANullCallbackIsSkipped) {
  ZT_NET_SetWaitTime(5, 0, 10);
  // With a null callback, login still makes its attempts; a null login record gives handle 0.
  ZT_NET_CLIENTINFO i = info(nullptr);
  const int32_t handle = ZT_NET_Login(&i);
  ASSERT_NE(handle, 0);
  ASSERT_TRUE(eventually([&] { return fake_.connects == 1; }));
  EXPECT_EQ(ZT_NET_Logout(handle), 1);
  EXPECT_EQ(ZT_NET_Login(nullptr), 0);
}

TEST_F(Sessions, TableHolds127SessionsAndReusesFreedHandles) {
  fake_.connectResult = 0;
  ZT_NET_CLIENTINFO i = info(nullptr);
  // Handles run from 1 to 127, and a 128th login gets 0.
  for (int32_t expected = 1; expected <= 127; ++expected) ASSERT_EQ(ZT_NET_Login(&i), expected);
  EXPECT_EQ(ZT_NET_Login(&i), 0) << "all 127 entries are in use";
  EXPECT_EQ(ZT_NET_Logout(5), 1);
  EXPECT_EQ(ZT_NET_Login(&i), 5) << "the lowest free handle comes back";
  EXPECT_EQ(ZT_NET_Login(&i), 0);
  EXPECT_EQ(ZT_NET_Logout(127), 1);
  EXPECT_EQ(ZT_NET_Login(&i), 127);
}

TEST_F(Sessions, LogoutTakesOnlySessionHandles) {
  fake_.connectResult = 0;
  ZT_NET_CLIENTINFO i = info(nullptr);
  for (int n = 1; n <= 5; ++n) ASSERT_EQ(ZT_NET_Login(&i), n);
  // 65541 carries 5 in its low 16 bits: a channel handle of session 1, not session 5.
  const int32_t others[] = {0, -1, 128, 65541, 65536, (5 << 16) | 5, static_cast<int32_t>(0x80000005), -65531};
  for (int32_t handle : others) {
    EXPECT_EQ(ZT_NET_Logout(handle), 0) << handle;
    for (int n = 1; n <= 5; ++n) EXPECT_NE(pellora::sessionAt(n), nullptr) << "after logout of " << handle;
  }
  EXPECT_EQ(fake_.disconnects, 0);
  EXPECT_EQ(ZT_NET_Logout(5), 1);
  EXPECT_EQ(pellora::sessionAt(5), nullptr);
  EXPECT_EQ(ZT_NET_Logout(5), 1) << "a second logout changes nothing and still succeeds";
  // An empty entry in range returns 1 without disconnecting, so the disconnect count stays 1.
  EXPECT_EQ(ZT_NET_Logout(100), 1) << "an empty entry in range";
  EXPECT_EQ(fake_.disconnects, 1);
}

TEST_F(Sessions, LogoutEndsTheLoginThread) {
  fake_.connectResult = -1;
  // Interval 0 lets attempts follow one another without moving the clock; limit -1 never stops
  // them.
  ZT_NET_SetWaitTime(5, -1, 0);  // retry at every step
  Events events;
  ZT_NET_CLIENTINFO i = info(&events);
  const int32_t handle = ZT_NET_Login(&i);
  ASSERT_TRUE(eventually([&] { return fake_.connects >= 3; }));
  EXPECT_EQ(ZT_NET_Logout(handle), 1);
  // Taken after Logout returns. No attempt or event may follow, so Logout returns only once the
  // thread has finished.
  const int attempts = fake_.connects;
  const size_t reported = events.copy().size();
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(fake_.connects, attempts);
  EXPECT_EQ(events.copy().size(), reported) << "no event after the logout returned";
}

TEST_F(Sessions, SetNetParamHandsTheRecordToTheLibraryAndReportsItsAnswer) {
  fake_.connectResult = 0;
  ZT_NET_CLIENTINFO i = info(nullptr);
  const int32_t handle = ZT_NET_Login(&i);
  ASSERT_EQ(handle, 1);
  OnvifResult change{};
  std::strcpy(change.addressBlock, "10.1.2.50");
  std::strcpy(change.netmask, "255.255.0.0");
  std::strcpy(change.gateway, "10.1.0.1");
  std::strcpy(change.mac, "001A2B000107");
  change.httpPort = 8000;
  change.dhcpEnabled = 0;
  struct Case {
    const char* what;
    int32_t handle;
    const OnvifResult* record;
    int libraryResult;
    int32_t expected;
    bool reachesLibrary;
  };
  // A library result of 0 gives 1, and negative results give 0 after the call. Bad handles or a
  // null record give 0 before any call.
  const Case cases[] = {
      {"accepted", handle, &change, 0, 1, true},
      {"refused", handle, &change, -1, 0, true},
      {"not sendable", handle, &change, -2, 0, true},
      {"channel handle of the session", (handle << 16), &change, 0, 0, false},
      {"low bits name the session", 65536 + handle, &change, 0, 0, false},
      {"no session", 2, &change, 0, 0, false},
      {"handle -1", -1, &change, 0, 0, false},
      {"handle 0", 0, &change, 0, 0, false},
      {"no record", handle, nullptr, 0, 0, false},
  };
  for (const Case& c : cases) {
    fake_.setCalls = 0;
    fake_.setResult = c.libraryResult;
    EXPECT_EQ(ZT_NET_SetNetParam(c.handle, c.record), c.expected) << c.what;
    EXPECT_EQ(fake_.setCalls, c.reachesLibrary ? 1 : 0) << c.what;
  }
  // The fake keeps the last call that reached it, the "not sendable" case, because no later case
  // reaches the library.
  std::lock_guard guard(fake_.lock);
  EXPECT_EQ(fake_.setCommand, 901);
  EXPECT_EQ(fake_.setArgs[0], 1);
  EXPECT_EQ(fake_.setArgs[1], 0);
  EXPECT_EQ(fake_.setArgs[2], 0);
  EXPECT_EQ(std::memcmp(&fake_.setRecord, &change, sizeof change), 0) << "the library gets the record as given";
}

TEST_F(Sessions, PtzTakesChannelHandles) {
  fake_.connectResult = 0;
  ZT_NET_CLIENTINFO i = info(nullptr);
  ASSERT_EQ(ZT_NET_Login(&i), 1);
  ASSERT_EQ(ZT_NET_Login(&i), 2);
  ZT_NET_PTZCMD left{3, 40, 0};
  struct Case {
    int32_t handle;
    int libraryResult;
    int32_t expected;
  };
  // A channel handle is the session in the upper 16 bits and the channel in the lower. Session 3,
  // channel 128 and the plain session handle 1 are refused.
  const Case cases[] = {
      {2 << 16, 0, 1}, {(1 << 16) | 7, 0, 1}, {1 << 16, -1, 0},        {1, 0, 0},
      {-1, 0, 0},      {3 << 16, 0, 0},       {(1 << 16) | 128, 0, 0},
  };
  for (const Case& c : cases) {
    fake_.ptzCalls = 0;
    fake_.ptzResult = c.libraryResult;
    EXPECT_EQ(ZT_NET_PTZCtrl(c.handle, &left), c.expected) << c.handle;
    // The library is called only when the handle passes; then the result is 1 on success and 0
    // when the library fails.
    EXPECT_EQ(fake_.ptzCalls, c.expected == 1 || c.libraryResult != 0 ? 1 : 0) << c.handle;
  }
  EXPECT_EQ(ZT_NET_PTZCtrl(1 << 16, nullptr), 0);
  std::lock_guard guard(fake_.lock);
  // From the last call that reached the library, (1<<16) with the left command.
  EXPECT_EQ(fake_.ptzWords[0], 3);
  EXPECT_EQ(fake_.ptzWords[1], 40);
}

TEST_F(Sessions, GetNetParamIsNotSupported) {
  EXPECT_EQ(ZT_NET_GetNetParam(0, 0), 0);
  EXPECT_EQ(ZT_NET_GetNetParam(1, 12345), 0);
}

// The event table of a session, with a channel record that has a callback of its own.
TEST(SessionEvents, MessageNotifyMapsEventsToCallbackCodes) {
  Events session, channel;
  ZT_NET_CLIENTINFO login{};
  login.callback = Events::callback;
  login.userData = &session;
  // Built directly with session handle 3, with no login or library behind it.
  pellora::CClient client(3, login);
  ZT_NET_CLIENTINFO channelRecord{};
  channelRecord.callback = Events::callback;
  channelRecord.userData = &channel;
  // Channel 2 gets its own callback record; channel 5 has none.
  client.setChannelRecord(2, channelRecord);
  struct Case {
    int32_t event;
    int16_t channel;
    intptr_t parameter;
    bool toSession;
    int32_t code;  // -1: no callback
    int32_t handle;
  };
  // Events 2 and 3 go to the session handle 3. Events 4, 5 and 12..20 go to channel handle
  // (3<<16)|2 with the parameter passed through. Events 0, 1, 6, 11 and 21 give nothing.
  const Case cases[] = {
      {0, -1, 0, false, -1, 0},
      {0, 2, 0, false, -1, 0},
      {1, 2, 0, false, -1, 0},
      {2, 0, 0, true, 0x600, 3},
      {3, 0, 0, true, 0x601, 3},
      {4, 2, 0, false, 0, (3 << 16) | 2},
      {5, 2, 0, false, 3, (3 << 16) | 2},
      {6, 2, 9, false, -1, 0},
      {11, 2, 9, false, -1, 0},
      {12, 2, 9, false, 0x702, (3 << 16) | 2},
      {13, 2, 9, false, 0x701, (3 << 16) | 2},
      {14, 2, 9, false, 0x702, (3 << 16) | 2},
      {15, 2, 9, false, 0x103, (3 << 16) | 2},
      {16, 2, 9, false, 0x107, (3 << 16) | 2},
      {17, 2, 9, false, 0x101, (3 << 16) | 2},
      {18, 2, 9, false, 0x105, (3 << 16) | 2},
      {19, 2, 9, false, 0x100, (3 << 16) | 2},
      {20, 2, 9, false, 0x104, (3 << 16) | 2},
      {21, 2, 9, false, -1, 0},
      {4, 5, 0, false, -1, 0},  // channel 5 has no callback of its own
  };
  for (const Case& c : cases) {
    // Cleared without the lock, since no other thread calls back in this test.
    session.all.clear();
    channel.all.clear();
    EXPECT_EQ(client.MessageNotify(c.event, c.channel, c.parameter), 0);
    Events& target = c.toSession ? session : channel;
    Events& other = c.toSession ? channel : session;
    EXPECT_TRUE(other.all.empty()) << "event " << c.event;
    if (c.code < 0) {
      EXPECT_TRUE(target.all.empty()) << "event " << c.event;
      continue;
    }
    ASSERT_EQ(target.all.size(), 1u) << "event " << c.event;
    EXPECT_EQ(target.all[0].code, c.code) << "event " << c.event;
    EXPECT_EQ(target.all[0].handle, c.handle) << "event " << c.event;
    // Session events carry parameter 0, while channel events carry the given parameter.
    EXPECT_EQ(target.all[0].parameter, c.toSession ? 0 : c.parameter) << "event " << c.event;
  }
}

}  // namespace
