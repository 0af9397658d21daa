/*
 * Builds a device session from a login record and drives it from its own Skein thread. The
 * constructor copies address, port, user and password into Miravon's parameter block, cutting each
 * to a terminated string, and backdates the last attempt so that the first login is due at once.
 * Each Repetition step either tries a login or, once logged in, opens a requested live view, then
 * pauses 10 ms. MessageNotify turns internal event numbers into calls to the session's callback or
 * to a channel record's callback. shutDown stops the thread before it tears down channels and the
 * device connection.
 */
#include "pellora/client.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

#include "pellora/miravon_calls.h"
#include "pellora/pellora_log.h"
#include "pellora/session_clock.h"

namespace pellora {

// These blocks are exchanged with Miravon and with callers at fixed offsets, so a change in any
// size or offset fails the build instead of misreading memory.
static_assert(sizeof(OnvifResult) == sizeof(QvDeviceRecord), "the change record is Miravon's record layout");
static_assert(sizeof(QvDeviceParams) == 1412);
static_assert(offsetof(QvDeviceParams, address) == 188 && offsetof(QvDeviceParams, port) == 1212 &&
              offsetof(QvDeviceParams, user) == 1224 && offsetof(QvDeviceParams, password) == 1288);
static_assert(offsetof(ZT_NET_CLIENTINFO, port) == 128 && offsetof(ZT_NET_CLIENTINFO, user) == 136 &&
              offsetof(ZT_NET_CLIENTINFO, password) == 168 && offsetof(ZT_NET_CLIENTINFO, window) == 200);
#if UINTPTR_MAX == 0xFFFFFFFFu
// Checked only on 32-bit builds, because userData, callback and the descriptors have these sizes
// only when pointers take 4 bytes.
static_assert(sizeof(ZT_NET_CLIENTINFO) == 224 && offsetof(ZT_NET_CLIENTINFO, userData) == 216 &&
              offsetof(ZT_NET_CLIENTINFO, callback) == 220);
static_assert(sizeof(QvDeviceDescriptor) == 24 && sizeof(QvLiveViewDescriptor) == 28);
#endif

namespace {

// Pause after each Repetition step; start passes a pause of 0 to CreateThread, so this sleep is
// the only throttle on the session loop.
constexpr int kStepPauseMs = 10;

}  // namespace

CClient::CClient(int16_t sessionNumber, const ZT_NET_CLIENTINFO& login) : sessionNumber_(sessionNumber), login_(login) {
  // The descriptor's words are Miravon's; the block carries what it needs to reach the device.
  std::memcpy(deviceParams_.address, login_.address, sizeof deviceParams_.address);
  // memcpy copies the whole field without looking for a terminator, so the last byte is forced to
  // '\0'; an over-long address keeps only its first size-1 characters.
  deviceParams_.address[sizeof deviceParams_.address - 1] = '\0';
  deviceParams_.port = login_.port;
  std::memcpy(deviceParams_.user, login_.user, sizeof deviceParams_.user);
  deviceParams_.user[sizeof deviceParams_.user - 1] = '\0';
  std::memcpy(deviceParams_.password, login_.password, sizeof deviceParams_.password);
  deviceParams_.password[sizeof deviceParams_.password - 1] = '\0';
  // The descriptor points into this object's own members, which is one reason copying is deleted.
  device_.params = &deviceParams_;
  // liveView_ refers to liveViewBlock_, which startLive later fills with the stream selector.
  liveView_.block = liveViewBlock_.data();

  loggingIn_ = true;
  failedAttempts_ = 0;
  // Backdates the last attempt by the retry interval so that LoginAccess's elapsed-time check
  // passes on the first step: with now 1000 and retry 5 this gives 995, and 1000 - 995 = 5 is not
  // below 5. The unsigned arithmetic wraps instead of overflowing.
  lastAttempt_ = static_cast<int32_t>(static_cast<uint32_t>(nowSeconds()) -
                                      static_cast<uint32_t>(std::max(0, loginTiming().retrySeconds)));
}

// The thread is joined here because ~CThread runs only after this object's members, which
// Repetition uses, are gone.
CClient::~CClient() { DestroyThread(); }

// Repeats with no pause inside CThread. Returns false if the thread is already running or cannot
// be created.
bool CClient::start() { return CreateThread(true, 0); }

void CClient::shutDown() {
  // The thread stops first, so no login or open runs during the teardown below.
  DestroyThread();
  loggingIn_ = false;
  openRequest_ = false;  // nobody is left to open it, and a stop must not wait for that
  // A caller that logs out without stopping its channels would leave display threads and the
  // stream's callbacks pointing at a freed session.
  for (int channel = 0; channel <= kMaxChannel; ++channel)
    if (displayOf(channel) || live_[static_cast<size_t>(channel)].queue.load()) stopLive(static_cast<int16_t>(channel));
  // Both Miravon calls run whether or not a login ever succeeded.
  miravon().closeRealplay(&device_, &liveView_);
  miravon().disConnectDevice(&device_);
}

void CClient::setChannelRecord(int channel, const ZT_NET_CLIENTINFO& record) {
  // Channels outside 0..kMaxChannel are ignored without a report.
  if (channel < 0 || channel > kMaxChannel) return;
  channels_[static_cast<size_t>(channel)] = record;
}

void CClient::Repetition() {
  // Login comes first: an open request made while logging in waits until the login succeeds.
  if (loggingIn_) {
    LoginAccess();
  } else if (openRequest_) {
    openLiveView();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kStepPauseMs));
}

// Makes at most one login attempt per step. Attempts stop once failures exceed attemptLimit: a
// limit of 3 allows attempts at 0, 1, 2 and 3 failures, so four tries in all. loggingIn_ stays
// true after that, so open requests are never served.
void CClient::LoginAccess() {
  const LoginTiming timing = loginTiming();
  // Any negative limit means no limit: a limit below -1 would otherwise never try at all and
  // never report anything.
  if (timing.attemptLimit >= 0 && failedAttempts_ > timing.attemptLimit) return;
  const uint32_t interval = static_cast<uint32_t>(std::max(0, timing.retrySeconds));
  // The unsigned difference lets a wrapped or backward clock produce a large elapsed value, which
  // allows an attempt. A negative retrySeconds counts as 0, which allows an attempt on every step.
  if (static_cast<uint32_t>(nowSeconds()) - static_cast<uint32_t>(lastAttempt_) < interval) return;
  logLine("CClient::LoginAccess", 1, "------------启动登录连接------------   %d\n", failedAttempts_);
  // A success ends login mode, which lets Repetition serve open requests, and resets the count. A
  // failure restamps the time, so the next try waits a full interval.
  if (miravon().connectDevice(&device_) >= 0) {
    loggingIn_ = false;
    failedAttempts_ = 0;
    MessageNotify(kEventLoginOk, 0, 0);
  } else {
    lastAttempt_ = nowSeconds();
    ++failedAttempts_;
    MessageNotify(kEventLoginFailed, 0, 0);
  }
}

bool CClient::hasDisplay(int16_t channel) const {
  // The range is checked before displayOf indexes live_.
  return channel >= 0 && channel <= kMaxChannel && displayOf(channel) != nullptr;
}

void CClient::notifySession(int32_t code) {
  // Session events go to the login record's callback with the session number as the handle;
  // without a callback the event is dropped.
  if (login_.callback) login_.callback(sessionNumber_, code, 0, login_.userData);
}

void CClient::notifyChannel(int16_t channel, int32_t code, intptr_t parameter) {
  // A channel's events go to the record that setChannelRecord or startLive stored for it. An
  // out-of-range channel or a record without a callback drops the event.
  const ZT_NET_CLIENTINFO* record =
      channel >= 0 && channel <= kMaxChannel ? &channels_[static_cast<size_t>(channel)] : nullptr;
  if (!record || !record->callback) return;
  const int32_t handle = channel < 0 ? 0 : makeChannelHandle(sessionNumber_, channel);
  record->callback(handle, code, parameter, record->userData);
}

// Logs the event and then forwards it; the result is 0 for every event.
int32_t CClient::MessageNotify(int32_t event, int16_t channel, intptr_t parameter) {
  static constexpr const char* kName = "CClient::MessageNotify";
  switch (event) {
    case kEventSignalling:
      // -1 stands for the signalling connection and any other channel for a stream connection;
      // both are only logged.
      if (channel == -1)
        logLine(kName, 1, "------------信令连接成功------------ \n");
      else
        logLine(kName, 2, "------------流连接成功------------ %d\n", channel);
      break;
    case kEventLoginOk:
      logLine(kName, 3, "------------登录成功------------ \n");
      notifySession(ZT_NET_EVENT_LOGIN_OK);
      break;
    case kEventLoginFailed:
      logLine(kName, 4, "------------登录失败------------ \n");
      notifySession(ZT_NET_EVENT_LOGIN_FAILED);
      break;
    case kEventStreamOk:
      logLine(kName, 5, "------------取流成功------------ \n");
      notifyChannel(channel, 0, 0);
      break;
    case kEventStreamFailed:
      logLine(kName, 6, "------------取流返回失败------------ \n");
      notifyChannel(channel, 3, 0);
      break;
    // Events 12 to 20 forward their parameter with a fixed code per event; 12 and 14 both give
    // 0x702.
    case 12:
      notifyChannel(channel, 0x702, parameter);
      break;
    case 13:
      notifyChannel(channel, 0x701, parameter);
      break;
    case 14:
      // Event 14 reaches the caller only while the channel has no display.
      if (!hasDisplay(channel)) notifyChannel(channel, 0x702, parameter);
      break;
    case 15:
      notifyChannel(channel, 0x103, parameter);
      break;
    case 16:
      notifyChannel(channel, 0x107, parameter);
      break;
    case 17:
      notifyChannel(channel, 0x101, parameter);
      break;
    case 18:
      notifyChannel(channel, 0x105, parameter);
      break;
    case 19:
      notifyChannel(channel, 0x100, parameter);
      break;
    case 20:
      notifyChannel(channel, 0x104, parameter);
      break;
    default:
      break;  // 1 and 6..11 carry nothing for the caller
  }
  return 0;
}

}  // namespace pellora
