// The live-view pipeline and its controls behind the exports, with a fake ONVIF library (the
// test plays Miravon's stream thread) and a fake player that records what it is given: the frame
// queue's overflow rule, the display's statistics on a test clock, deferred and kept recordings,
// snapshots, sound, the result tables, and no callback after a stop or a logout.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pellora/client.h"
#include "pellora/data_queue.h"
#include "pellora/display.h"
#include "pellora/dorastel_calls.h"
#include "pellora/miravon_calls.h"
#include "pellora/path_directories.h"
#include "pellora/pellora.h"
#include "pellora/pellora_state.h"

namespace {

using namespace std::chrono_literals;
using pellora::CDataQueue;
using pellora::FrameNode;
using pellora::FrameNodePtr;

// ---- The frame queue ----

FrameNodePtr node(uint16_t codec, uint8_t nalType, uint16_t kind = 0, size_t size = 16) {
  // Drives Pellora's live-view exports with both libraries replaced by free functions that record
  // into one FakeWorld, reached through the global w. SetUp installs the fake call tables and a
  // test clock before ZT_NET_Startup, and TearDown removes them only after ZT_NET_Cleanup. start()
  // logs in and opens a channel; frame() then calls the stored realplay callback, and the frames
  // reach the fake player's input and Caller::onData. Delivery runs on library threads, so tests
  // poll with eventually() and move g_clock by hand. The first tests use CDataQueue and
  // directoriesOf alone.
  auto n = std::make_unique<FrameNode>();
  n->videoCodec = codec;
  n->kind = kind;
  n->payload.assign(size, 0);
  // Bytes 0 to 2 stay zero and byte 3 is 1, forming a start code, followed by the NAL header
  // 0x60|type whose low five bits carry the type; frames shorter than five bytes have no header at
  // all.
  if (size >= 5) {
    n->payload[3] = 1;
    n->payload[4] = static_cast<uint8_t>(0x60 | nalType);
  }
  return n;
}

TEST(DataQueue, OverflowDropsH264UntilTheNextKeyFrame) {
  CDataQueue q;
  // Fifty frames fill the queue, and the refused 51st starts the wait for a key frame.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(q.InputDataToQueue(node(96, 1)));
  EXPECT_FALSE(q.InputDataToQueue(node(96, 5)));  // the 51st goes, even a key frame
  EXPECT_TRUE(q.waitingForKeyFrame());
  // Taking ten leaves 40. The type 1 and type 7 frames and the 4-byte frame are refused, the type
  // 5 frame is taken and ends the wait, and one more slice brings the count to 42.
  for (int i = 0; i < 10; ++i) q.OutputDataFromQueue();
  EXPECT_FALSE(q.InputDataToQueue(node(96, 1)));  // room again, but not a key frame
  EXPECT_FALSE(q.InputDataToQueue(node(96, 7)));
  EXPECT_FALSE(q.InputDataToQueue(node(96, 5, 0, 4)));  // too short to tell: not a key frame
  EXPECT_TRUE(q.InputDataToQueue(node(96, 5)));
  EXPECT_FALSE(q.waitingForKeyFrame());
  EXPECT_TRUE(q.InputDataToQueue(node(96, 1)));
  EXPECT_EQ(q.size(), 42u);
}

TEST(DataQueue, OtherCodecsLoseOnlyTheOverflowingFrames) {
  CDataQueue q;
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(q.InputDataToQueue(node(98, 1)));
  EXPECT_FALSE(q.InputDataToQueue(node(98, 1)));
  // With codec 98 only the refused 51st frame is lost: taking one leaves 49, and the next frame
  // brings the count back to 50.
  q.OutputDataFromQueue();
  EXPECT_TRUE(q.InputDataToQueue(node(98, 1)));  // the next frame is queued
  EXPECT_TRUE(q.waitingForKeyFrame());           // and the flag stays for H.264 frames
  EXPECT_EQ(q.size(), 50u);
}

TEST(DataQueue, OldestFirstAndEmptyGivesNothing) {
  CDataQueue q;
  EXPECT_EQ(q.OutputDataFromQueue(), nullptr);
  for (uint8_t t : {1, 2, 3}) q.InputDataToQueue(node(96, t));
  // The low five bits of byte 4 give back the types 1, 2, 3 in the order they went in.
  for (uint8_t t : {1, 2, 3}) EXPECT_EQ(q.OutputDataFromQueue()->payload[4] & 0x1F, t);
  q.InputDataToQueue(node(96, 1));
  q.Clear();
  EXPECT_EQ(q.OutputDataFromQueue(), nullptr);
}

TEST(PathDirectories, EverySeparatorButTheFirstAndAfterAColon) {
  struct Case {
    const char* path;
    std::vector<std::string> dirs;
  } cases[] = {
      {"D:\\rec\\cam1\\a.mp4", {"D:\\rec", "D:\\rec\\cam1"}},
      {"/tmp/a/b.jpg", {"/tmp", "/tmp/a"}},
      {"a.jpg", {}},
      {"rel/dir/x.bmp", {"rel", "rel/dir"}},
  };
  // Each result lists the directories above the file, shortest first. The "D:" part before the
  // first backslash and the empty part before a leading slash are not listed, and a bare file name
  // gives none.
  for (const auto& c : cases) EXPECT_EQ(pellora::directoriesOf(c.path), c.dirs) << c.path;
}

// ---- Fakes ----

struct FakeWorld {
  // Guards the callback and user pointers and the vectors, which library threads write while the
  // test thread reads; the counters are atomics instead.
  std::mutex lock;
  // Miravon
  QvRealplayCallback realplay = nullptr;
  void* realplayUser = nullptr;
  QvMessageCallback streamMessages = nullptr;
  std::atomic<int> opens{0}, closes{0};
  // Dorastel
  std::atomic<int> nextPort{0};
  std::atomic<int> openStreamResult{0}, playResult{0};
  std::atomic<int> inputs{0}, videoInputs{0}, audioInputs{0}, fullAnswers{0}, closedStreams{0};
  std::vector<void*> playedOn;
  std::atomic<int> snapshotResult{0}, snapshots{0};
  std::vector<std::string> recordPaths;
  std::vector<int32_t> recordRates;
  std::atomic<int> recordResult{0}, stopRecords{0}, stopOthers{0}, soundOn{0}, soundOff{0};
  // Callbacks are stored as void* so that the test can compare them with the function it
  // registered.
  std::atomic<void*> drawCallback{nullptr}, decodeCallback{nullptr};
  std::atomic<void*> drawUser{nullptr};
  QV_MessageCallback playerMessage = nullptr;
  void* playerMessageUser = nullptr;
};
// Free functions cannot capture state, so every fake reaches the current test's world through this
// pointer, which SetUp sets and TearDown clears.
FakeWorld* w = nullptr;

// Stubs for calls whose results no test varies; each one reports success with 0.
int32_t ok0(int32_t) { return 0; }
int32_t wait4(int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t search(int32_t*, int32_t, QvSearchCallback, void*) { return 0; }
int32_t stopSearch(int32_t*) { return 0; }
int32_t connect(QvDeviceDescriptor*) { return 0; }
int32_t disconnect(QvDeviceDescriptor*) { return 0; }
int32_t autoConnect(QvDeviceDescriptor*, int32_t) { return 0; }
// Keeps Miravon's stream message callback so that a test can raise the stream messages itself.
int32_t messages(QvDeviceDescriptor*, QvMessageCallback cb, void*) {
  std::lock_guard guard(w->lock);
  w->streamMessages = cb;
  return 0;
}
// Remembers the realplay callback and its user pointer for frame(); the opens counter lets start()
// see when the session thread has opened the stream.
int32_t openRealplay(QvDeviceDescriptor*, QvLiveViewDescriptor*, QvRealplayCallback cb, void* user) {
  std::lock_guard guard(w->lock);
  w->realplay = cb;
  w->realplayUser = user;
  ++w->opens;
  return 0;
}
// Clearing realplay makes frame() return -2 from then on, which is how the feeding thread in the
// last test ends.
int32_t closeRealplay(QvDeviceDescriptor*, QvLiveViewDescriptor*) {
  std::lock_guard guard(w->lock);
  w->realplay = nullptr;
  ++w->closes;
  return 0;
}

// A non-zero openStreamResult makes display creation fail; otherwise ports 1, 2 and so on are
// handed out.
int32_t openStream(const QV_FRAME_INFO*, int32_t* port) {
  if (w->openStreamResult != 0) return w->openStreamResult;
  *port = ++w->nextPort;
  return 0;
}
int32_t closeStream(int32_t) {
  ++w->closedStreams;
  return 0;
}
int32_t two0(int32_t, int32_t) { return 0; }
// Records the window each play call receives and returns playResult, so that play failures can be
// injected.
int32_t play(int32_t, void* window) {
  std::lock_guard guard(w->lock);
  w->playedOn.push_back(window);
  return w->playResult;
}
// While positive, input answers QV_BUFFER_FULL and counts down, which forces the display to offer
// the same frame again.
std::atomic<int> g_fullFor{0};
int32_t input(int32_t, const uint8_t*, int32_t, const QV_FRAME_INFO* info) {
  if (g_fullFor > 0) {
    --g_fullFor;
    ++w->fullAnswers;
    return QV_BUFFER_FULL;
  }
  ++w->inputs;
  (info->kind == 1 ? w->audioInputs : w->videoInputs)++;
  return 0;
}
int32_t msgCallback(int32_t, QV_MessageCallback cb, void* user) {
  std::lock_guard guard(w->lock);
  w->playerMessage = cb;
  w->playerMessageUser = user;
  return 0;
}
int32_t drawCallback(int32_t, QV_DrawCallback cb, void* user) {
  w->drawCallback = reinterpret_cast<void*>(cb);
  w->drawUser = user;
  return 0;
}
int32_t decodeCallback(int32_t, QV_DecodeCallback cb, void*) {
  w->decodeCallback = reinterpret_cast<void*>(cb);
  return 0;
}
int32_t refresh(int32_t) { return 0; }
// Counts calls and returns snapshotResult, letting tests pick success, -1 or another failure.
int32_t snapshot(int32_t, const char*, int32_t) {
  ++w->snapshots;
  return w->snapshotResult;
}
// Records each recording's path and frame rate, and returns recordResult.
int32_t startRecord(int32_t, const char* path, int32_t, int32_t rate) {
  std::lock_guard guard(w->lock);
  w->recordPaths.push_back(path);
  w->recordRates.push_back(rate);
  return w->recordResult;
}
int32_t stopRecord(int32_t) {
  ++w->stopRecords;
  return 0;
}
int32_t stopOther(int32_t) {
  ++w->stopOthers;
  return 0;
}
// A fixed picture size that GetBitStreamInfo reports as width and height.
int32_t pictureSize(int32_t, int32_t* width, int32_t* height) {
  *width = 640;
  *height = 360;
  return 0;
}
int32_t showRect(int32_t, const QV_RECT*) { return 0; }
int32_t soundOn(int32_t) {
  ++w->soundOn;
  return 0;
}
int32_t soundOff(int32_t) {
  ++w->soundOff;
  return 0;
}

// The clock behind the display's statistics; the tests add 40 per frame at 25 frames a second, and
// SetUp starts it at 100000.
std::atomic<int64_t> g_clock{0};
int64_t testClock() { return g_clock; }

// What the caller of the library receives.
struct Caller {
  // Guards codes, because onEvent may be called from library threads.
  std::mutex lock;
  std::vector<int32_t> codes;
  std::atomic<int> frames{0}, audio{0}, headers{0};
  // Set once the stop or logout has returned; any data callback after that point is counted as
  // late.
  std::atomic<bool> afterStop{false};
  std::atomic<int> lateCallbacks{0};
  static void onEvent(int32_t, int32_t code, intptr_t, void* user) {
    auto* self = static_cast<Caller*>(user);
    std::lock_guard guard(self->lock);
    self->codes.push_back(code);
  }
  // Kind 2 counts headers, kind 0 video frames and kind 1 audio.
  static void onData(void*, const uint8_t*, int32_t, const ZT_NET_FRAMEINFO* info, void* user) {
    auto* self = static_cast<Caller*>(user);
    if (self->afterStop) ++self->lateCallbacks;
    if (info->kind == 2) ++self->headers;
    if (info->kind == 0) ++self->frames;
    if (info->kind == 1) ++self->audio;
  }
  int count(int32_t code) {
    std::lock_guard guard(lock);
    int n = 0;
    for (int32_t c : codes) n += c == code;
    return n;
  }
};

// Polls f every 2 ms until it holds or the limit passes, then checks once more so that a condition
// met exactly at the deadline still counts.
template <typename F>
bool eventually(F f, std::chrono::milliseconds limit = 5s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return f();
}

class LiveView : public testing::Test {
 protected:
  void SetUp() override {
    // w points at this test's world, and the call tables and clock are installed before
    // ZT_NET_Startup; the first five Miravon members are set by position and the rest by name.
    w = &world_;
    miravonCalls_ = pellora::MiravonCalls{ok0, ok0, wait4, search, stopSearch};
    miravonCalls_.connectDevice = connect;
    miravonCalls_.disConnectDevice = disconnect;
    miravonCalls_.setAutoConnect = autoConnect;
    miravonCalls_.setMessageCallback = messages;
    miravonCalls_.openRealplay = openRealplay;
    miravonCalls_.closeRealplay = closeRealplay;
    pellora::setMiravonCalls(&miravonCalls_);
    player_.openStream = openStream;
    player_.closeStream = closeStream;
    player_.setVertBlank = two0;
    player_.setFrameCache = two0;
    player_.play = play;
    player_.inputData = input;
    player_.setMsgCallback = msgCallback;
    player_.setDrawCallback = drawCallback;
    player_.setDecodeCallback = decodeCallback;
    player_.refresh = refresh;
    player_.snapshot = snapshot;
    player_.startRecord2 = startRecord;
    player_.stopRecord = stopRecord;
    player_.stopRecordAnother = stopOther;
    player_.getPictureSize = pictureSize;
    player_.showRect = showRect;
    player_.openSound = soundOn;
    player_.closeSound = soundOff;
    pellora::setDorastelCalls(&player_);
    g_clock = 100000;
    pellora::setDisplayClock(testClock);
    ZT_NET_Startup();
    ZT_NET_SetWaitTime(1, -1, 1);
  }
  void TearDown() override {
    // Logs out any session still open, then shuts the library down while the fakes are still
    // installed, and only then removes the tables, the clock and w.
    if (session_) ZT_NET_Logout(session_);
    ZT_NET_Cleanup();
    pellora::setDisplayClock(nullptr);
    pellora::setDorastelCalls(nullptr);
    pellora::setMiravonCalls(nullptr);
    w = nullptr;
  }

  // Client info for the fake camera's address, with events sent to caller_; the window is
  // optional.
  ZT_NET_CLIENTINFO record(void* window = nullptr) {
    ZT_NET_CLIENTINFO info{};
    std::strcpy(info.address, "10.9.9.9");
    info.port = 80;
    info.window = window;
    info.userData = &caller_;
    info.callback = Caller::onEvent;
    return info;
  }
  // Logs in and starts live view; waits until the session thread has opened the stream.
  int32_t start(void* window = nullptr) {
    ZT_NET_CLIENTINFO info = record(window);
    // Counts logins and opens first, because tests that start more than once must wait for exactly
    // one more of each.
    const int logins = caller_.count(ZT_NET_EVENT_LOGIN_OK);
    session_ = ZT_NET_Login(&info);
    EXPECT_NE(session_, 0);
    EXPECT_TRUE(eventually([&] { return caller_.count(ZT_NET_EVENT_LOGIN_OK) == logins + 1; }));
    const int opened = world_.opens;
    // The channel handle comes back at once, but the stream opens on the session thread.
    const int32_t channel = ZT_NET_ClientStart(session_, &info, Caller::onData);
    EXPECT_TRUE(eventually([&] { return world_.opens == opened + 1; }));
    return channel;
  }
  // Plays Miravon's stream thread.
  int32_t frame(uint32_t kind, uint8_t nal = 1, int32_t size = 16384, uint8_t video = 96, uint8_t audio = 1) {
    // The payload is shaped like node()'s, 16 KiB by default, and the flags carry the frame kind
    // with the NAL type shifted above it.
    std::vector<uint8_t> payload(static_cast<size_t>(size), 0);
    if (size >= 5) {
      payload[3] = 1;
      payload[4] = static_cast<uint8_t>(0x60 | nal);
    }
    QvFrameRecord r{};
    r.flags = kind | (static_cast<uint32_t>(nal) << QV_FRAME_SUBTYPE_SHIFT);
    r.videoCodec = video;
    r.audioCodec = audio;
    r.frameRate = 25;
    r.payload = payload.data();
    r.payloadLength = size;
    QvRealplayCallback cb;
    void* user;
    {
      std::lock_guard guard(world_.lock);
      cb = world_.realplay;
      user = world_.realplayUser;
    }
    return cb ? cb(0, &r, user) : -2;
  }
  // Maps the login handle to the library's session object for tests that reach inside it.
  pellora::CClient* session() { return pellora::sessionAt(session_); }

  FakeWorld world_;
  pellora::MiravonCalls miravonCalls_{};
  pellora::DorastelCalls player_{};
  Caller caller_;
  int32_t session_ = 0;
};

TEST_F(LiveView, HeaderCreatesOneDisplayAndFramesReachPlayerAndCaller) {
  const int32_t channel = start();
  // A channel handle holds the session handle in its upper 16 bits and channel 0 in the lower
  // bits.
  EXPECT_EQ(channel, session_ << 16);
  EXPECT_EQ(frame(QV_FRAME_KIND_VIDEO), 0);  // no display yet: dropped
  // The first header creates the display, which takes port 1 from openStream.
  EXPECT_EQ(frame(QV_FRAME_KIND_HEADER, 0, 0), 0);
  EXPECT_EQ(frame(QV_FRAME_KIND_HEADER, 0, 0), 0);  // a second header makes no second display
  EXPECT_EQ(world_.nextPort, 1);
  // Five video frames, the first a key frame of type 5, must reach both the player and the caller,
  // and the caller sees the header only once.
  for (int i = 0; i < 5; ++i) frame(QV_FRAME_KIND_VIDEO, i == 0 ? 5 : 1);
  EXPECT_TRUE(eventually([&] { return caller_.frames == 5 && world_.videoInputs == 5; }));
  EXPECT_EQ(caller_.headers, 1);
  // Player messages become the channel's events with the same number.
  QV_MessageCallback message;
  void* user;
  {
    std::lock_guard guard(world_.lock);
    message = world_.playerMessage;
    user = world_.playerMessageUser;
  }
  ASSERT_NE(message, nullptr);
  // 0x102 and 0x106 are sent too but must not reach the caller, while each of the other six
  // arrives once.
  for (int32_t m : {0x100, 0x101, 0x103, 0x104, 0x105, 0x107, 0x102, 0x106}) message(1, m, 7, user);
  for (int32_t m : {0x100, 0x101, 0x103, 0x104, 0x105, 0x107}) EXPECT_EQ(caller_.count(m), 1) << m;
  EXPECT_EQ(caller_.count(0x102) + caller_.count(0x106), 0);
  // Miravon's stream messages 4 and 5 become codes 0 and 3.
  int32_t code = QV_MSG_STREAM_OK;
  // The session object is passed as the callback's user pointer.
  world_.streamMessages(&code, session());
  code = QV_MSG_STREAM_FAILED;
  world_.streamMessages(&code, session());
  EXPECT_EQ(caller_.count(0), 1);
  EXPECT_EQ(caller_.count(3), 1);
}

TEST_F(LiveView, RatesAppearAfterTwoWindowsOnTheTestClock) {
  const int32_t channel = start();
  frame(QV_FRAME_KIND_HEADER, 0, 0);
  int32_t bitRate = -1, frameRate = -1;
  // 25 frames of 16 KiB per second for 9 seconds, the clock moved by the test.
  for (int i = 0; i < 25 * 9; ++i) {
    frame(QV_FRAME_KIND_VIDEO, i % 25 == 0 ? 5 : 1);
    ASSERT_TRUE(eventually([&] { return world_.videoInputs == i + 1; }));
    g_clock += 40;
    // i = 145 means 146 frames have been fed and the clock has moved 146 × 40 = 5840.
    if (i == 25 * 6 - 5) {  // just under 6 s: nothing measured yet
      ASSERT_EQ(ZT_NET_GetBitStreamInfo(channel, &bitRate, &frameRate, nullptr, nullptr), 1);
      EXPECT_EQ(frameRate, 0);
      EXPECT_EQ(bitRate, 0);
    }
  }
  int32_t width = 0, height = 0;
  ASSERT_EQ(ZT_NET_GetBitStreamInfo(channel, &bitRate, &frameRate, &width, &height), 1);
  // 3200 is 25 frames × 16384 bytes × 8 bits = 3276800 bits per second, divided by 1024; the width
  // and height come from the fake pictureSize.
  EXPECT_EQ(frameRate, 25);
  EXPECT_EQ(bitRate, 3200);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 360);
}

TEST_F(LiveView, RecordingDeferredUntilTheRateIsKnownThenStartedWithIt) {
  const int32_t channel = start();
  frame(QV_FRAME_KIND_HEADER, 0, 0);
  // The recording is asked for right after the header, before any rate has been measured, and the
  // call still returns 1.
  EXPECT_EQ(ZT_NET_ClientStartRecord(channel, "/tmp/pellora-live-test/rec/a.mp4", 0), 1);
  // Seven seconds of frames let the rate be measured; the recording then starts with rate 25, and
  // the directory of its path has been created.
  for (int i = 0; i < 25 * 7; ++i) {
    frame(QV_FRAME_KIND_VIDEO);
    ASSERT_TRUE(eventually([&] { return world_.videoInputs == i + 1; }));
    g_clock += 40;
  }
  std::lock_guard guard(world_.lock);
  ASSERT_EQ(world_.recordPaths.size(), 1u);
  EXPECT_EQ(world_.recordRates[0], 25);
  EXPECT_TRUE(std::filesystem::is_directory("/tmp/pellora-live-test/rec"));
  std::filesystem::remove_all("/tmp/pellora-live-test");
}

TEST_F(LiveView, RequestBeforeTheDisplayIsAppliedToEveryNewDisplay) {
  int32_t channel = start();
  EXPECT_EQ(ZT_NET_ClientStartRecord(channel, "/tmp/pellora-kept.mkv", 1), 1);           // no display: kept
  EXPECT_EQ(ZT_NET_ClientStartRecord_Another(channel, "/tmp/pellora-other.mkv", 1), 1);  // nothing kept
  // Before any display, stopping returns 1 for the main recording and 0 for the other, and the
  // kept request survives both calls.
  EXPECT_EQ(ZT_NET_ClientStopRecord(channel), 1);
  EXPECT_EQ(ZT_NET_ClientStopRecord_Another(channel), 0);
  // In each of two rounds a new header makes a new display, which starts the kept recording once
  // the rate is known. The channel is then stopped and restarted, so the input count grows by 175
  // per round.
  for (int round = 0; round < 2; ++round) {
    frame(QV_FRAME_KIND_HEADER, 0, 0);
    for (int i = 0; i < 25 * 7; ++i) {
      frame(QV_FRAME_KIND_VIDEO);
      ASSERT_TRUE(eventually([&] { return world_.videoInputs == 25 * 7 * round + i + 1; }));
      g_clock += 40;
    }
    {
      std::lock_guard guard(world_.lock);
      ASSERT_EQ(world_.recordPaths.size(), static_cast<size_t>(round + 1));
      EXPECT_EQ(world_.recordPaths.back(), "/tmp/pellora-kept.mkv");
    }
    EXPECT_EQ(ZT_NET_ClientStopRecord(channel), 1);
    EXPECT_EQ(ZT_NET_ClientStop(channel), 1);
    ZT_NET_CLIENTINFO info = record();
    const int opened = world_.opens;
    channel = ZT_NET_ClientStart(session_, &info, Caller::onData);
    ASSERT_TRUE(eventually([&] { return world_.opens == opened + 1; }));
  }
}

TEST_F(LiveView, SnapshotOutcomesAreNotifiedOnTheCallersThread) {
  const int32_t channel = start();
  EXPECT_EQ(ZT_NET_ClientCapturePicture(channel, "/tmp/pellora-snap.jpg", 0), 1);  // no display
  // The event is counted right after the call returns, without waiting, so it must be raised
  // before the call returns.
  EXPECT_EQ(caller_.count(ZT_NET_EVENT_SNAPSHOT_FAILED), 1);
  EXPECT_EQ(world_.snapshots, 0);
  frame(QV_FRAME_KIND_HEADER, 0, 0);
  EXPECT_EQ(ZT_NET_ClientCapturePicture(channel, "/tmp/pellora-snap.jpg", 0), 1);
  EXPECT_EQ(caller_.count(ZT_NET_EVENT_SNAPSHOT_OK), 1);
  world_.snapshotResult = -1;
  EXPECT_EQ(ZT_NET_ClientCapturePicture(channel, "/tmp/pellora-snap.jpg", 0), 1);
  EXPECT_EQ(caller_.count(ZT_NET_EVENT_SNAPSHOT_FAILED), 2);
  world_.snapshotResult = -5;  // another failure: nothing is told
  EXPECT_EQ(ZT_NET_ClientCapturePicture(channel, "/tmp/pellora-snap.jpg", 0), 1);
  // The -5 result adds no event, so the total stays at three.
  EXPECT_EQ(caller_.count(ZT_NET_EVENT_SNAPSHOT_FAILED) + caller_.count(ZT_NET_EVENT_SNAPSHOT_OK), 3);
  EXPECT_EQ(ZT_NET_ClientCapturePicture(channel, nullptr, 0), 1);  // no path: a failure, not a crash
  EXPECT_EQ(caller_.count(ZT_NET_EVENT_SNAPSHOT_FAILED), 3);
}

TEST_F(LiveView, AudioWithheldUntilPlayAudio) {
  const int32_t channel = start();
  EXPECT_EQ(ZT_NET_ClientPlayAudio(channel), 0);  // no display yet
  frame(QV_FRAME_KIND_HEADER, 0, 0);
  // Audio sent before PlayAudio reaches neither the player nor the caller; the video frame after
  // it, once delivered, shows that the earlier audio frames have been dealt with.
  for (int i = 0; i < 5; ++i) frame(QV_FRAME_KIND_AUDIO, 0, 200);
  frame(QV_FRAME_KIND_VIDEO);
  ASSERT_TRUE(eventually([&] { return caller_.frames == 1; }));
  EXPECT_EQ(caller_.audio, 0);
  EXPECT_EQ(world_.audioInputs, 0);
  EXPECT_EQ(ZT_NET_ClientPlayAudio(channel), 1);
  EXPECT_EQ(world_.soundOn, 1);
  for (int i = 0; i < 5; ++i) frame(QV_FRAME_KIND_AUDIO, 0, 200);
  ASSERT_TRUE(eventually([&] { return caller_.audio == 5 && world_.audioInputs == 5; }));
  EXPECT_EQ(ZT_NET_ClientStopAudio(channel), 1);
  // After StopAudio, audio is withheld again; the second video frame marks the point by which the
  // stray audio frame would have arrived.
  frame(QV_FRAME_KIND_AUDIO, 0, 200);
  frame(QV_FRAME_KIND_VIDEO);
  ASSERT_TRUE(eventually([&] { return caller_.frames == 2; }));
  EXPECT_EQ(caller_.audio, 5);
}

TEST_F(LiveView, FullPlayerIsWaitedForAndTheFrameOfferedAgain) {
  start();
  frame(QV_FRAME_KIND_HEADER, 0, 0);
  // The player refuses three times; the same frame is offered again until it is taken, and the
  // caller still receives it only once.
  g_fullFor = 3;
  frame(QV_FRAME_KIND_VIDEO, 5);
  ASSERT_TRUE(eventually([&] { return world_.videoInputs == 1; }));
  EXPECT_EQ(world_.fullAnswers, 3);
  EXPECT_EQ(caller_.frames, 1);
}

TEST_F(LiveView, StopOnAPlayerThatStaysFullDoesNotHang) {
  const int32_t channel = start();
  frame(QV_FRAME_KIND_HEADER, 0, 0);
  // The player stays full indefinitely; ClientStop must return while the display keeps retrying,
  // and the counter is reset before teardown.
  g_fullFor = 1 << 30;
  frame(QV_FRAME_KIND_VIDEO, 5);
  ASSERT_TRUE(eventually([&] { return world_.fullAnswers > 2; }));
  EXPECT_EQ(ZT_NET_ClientStop(channel), 1);
  g_fullFor = 0;
}

TEST_F(LiveView, DecoderCreationFailuresDropTheFrames) {
  struct Case {
    void* window;
    int openResult;
    int playResult;
  } cases[] = {{reinterpret_cast<void*>(intptr_t{-1}), 0, 0}, {nullptr, -3, 0}, {nullptr, 0, -1}};
  for (const auto& c : cases) {
    world_.openStreamResult = c.openResult;
    world_.playResult = c.playResult;
    const int32_t channel = start(c.window);
    EXPECT_EQ(frame(QV_FRAME_KIND_HEADER, 0, 0), -1);
    EXPECT_EQ(frame(QV_FRAME_KIND_VIDEO), 0);
    EXPECT_EQ(session()->displayOf(0), nullptr);
    EXPECT_EQ(pellora::sessionAt(session_)->live(0).queue.load(), nullptr);
    EXPECT_EQ(ZT_NET_ClientStop(channel), 1);
    // Each round logs out and zeroes session_, so the next start logs in afresh and TearDown does
    // not log out a second time.
    ZT_NET_Logout(session_);
    session_ = 0;
  }
  EXPECT_EQ(world_.inputs, 0);
  EXPECT_EQ(caller_.frames, 0);
}

TEST_F(LiveView, ProcessDataCreatesTheChannelsDisplay) {
  start();
  QV_FRAME_INFO info{};
  info.videoCodec = 96;
  info.frameRate = 25;
  // A start code followed by the NAL header 0x65, which is type 5.
  std::vector<uint8_t> data = {0, 0, 0, 1, 0x65, 1, 2};
  // Channel -1 is refused with -1; channel 3 gets its own display on its first data, and stopLive
  // removes it.
  EXPECT_EQ(session()->ProcessData(-1, data.data(), 7, &info), -1);
  EXPECT_EQ(session()->ProcessData(3, data.data(), 7, &info), 0);
  EXPECT_NE(session()->displayOf(3), nullptr);
  ASSERT_TRUE(eventually([&] { return world_.videoInputs == 1; }));
  session()->stopLive(3);
  EXPECT_EQ(session()->displayOf(3), nullptr);
}

TEST_F(LiveView, ControlResultsWithoutSessionOrDisplay) {
  const int32_t channel = start();
  // A well-formed handle for session 77, which does not exist.
  const int32_t noSession = 77 << 16;
  // The columns give the expected result for handle -1, for a handle with no session, and for the
  // started channel before any header has made a display.
  struct Row {
    const char* name;
    int32_t (*call)(int32_t);
    int32_t minusOne, none, noDisplay;
  } rows[] = {
      {"SetWnd", [](int32_t h) { return ZT_NET_ClientSetWnd(h, nullptr); }, 1, 0, 1},
      {"RefreshWnd", [](int32_t h) { return ZT_NET_ClientRefreshWnd(h); }, 0, 0, 1},
      {"CapturePicture", [](int32_t h) { return ZT_NET_ClientCapturePicture(h, "/tmp/pellora-x.jpg", 0); }, 0, 0, 1},
      {"StartRecord_Another", [](int32_t h) { return ZT_NET_ClientStartRecord_Another(h, "/tmp/pellora-x.mp4", 0); }, 0,
       0, 1},
      {"StopRecord", [](int32_t h) { return ZT_NET_ClientStopRecord(h); }, 0, 0, 1},
      {"StopRecord_Another", [](int32_t h) { return ZT_NET_ClientStopRecord_Another(h); }, 0, 0, 0},
      {"GetBitStreamInfo",
       [](int32_t h) {
         int32_t b = 0, f = 0;
         return ZT_NET_GetBitStreamInfo(h, &b, &f, nullptr, nullptr);
       },
       0, 0, 0},
      {"PlayAudio", [](int32_t h) { return ZT_NET_ClientPlayAudio(h); }, 0, 0, 0},
      {"StopAudio", [](int32_t h) { return ZT_NET_ClientStopAudio(h); }, 0, 0, 0},
      {"ClientStop", [](int32_t h) { return ZT_NET_ClientStop(h); }, 0, 0, 1},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.call(-1), r.minusOne) << r.name;
    EXPECT_EQ(r.call(noSession), r.none) << r.name;
    EXPECT_EQ(r.call(channel), r.noDisplay) << r.name;
  }
  ZT_NET_CLIENTINFO info = record();
  // ClientStart returns 0 for an unknown session and for a null client info.
  EXPECT_EQ(ZT_NET_ClientStart(77, &info, Caller::onData), 0);
  EXPECT_EQ(ZT_NET_ClientStart(session_, nullptr, Caller::onData), 0);
  // Callbacks and the window are kept for the next display; -1 is no window.
  auto draw = [](int32_t, void*, int32_t, int32_t, void*) {};
  ZT_NET_SetDrawCallback(channel, draw);
  ZT_NET_ClientSetWnd(channel, reinterpret_cast<void*>(intptr_t{0x4a00001}));
  // SetWnd with -1 returns 1 on a channel that has no display.
  EXPECT_EQ(ZT_NET_ClientSetWnd(channel, reinterpret_cast<void*>(intptr_t{-1})), 1);
  ZT_NET_CLIENTINFO again = record(reinterpret_cast<void*>(intptr_t{0x4a00002}));
  const int opened = world_.opens;
  // The new start's client info names window 0x4a00002. The next display must play on that window
  // rather than the one given earlier by SetWnd, and must register the draw callback with caller_
  // as its user.
  ZT_NET_ClientStart(session_, &again, Caller::onData);
  ASSERT_TRUE(eventually([&] { return world_.opens == opened + 1; }));
  frame(QV_FRAME_KIND_HEADER, 0, 0);
  {
    std::lock_guard guard(world_.lock);
    ASSERT_FALSE(world_.playedOn.empty());
    EXPECT_EQ(world_.playedOn.back(), reinterpret_cast<void*>(intptr_t{0x4a00002}));
  }
  // The unary plus turns the lambda, which captures nothing, into a plain function pointer for the
  // comparison.
  EXPECT_EQ(world_.drawCallback.load(), reinterpret_cast<void*>(+draw));
  EXPECT_EQ(world_.drawUser.load(), &caller_);
  // SetWnd on a live display calls play again with the new window.
  ZT_NET_ClientSetWnd(channel, reinterpret_cast<void*>(intptr_t{0x4a00003}));
  std::lock_guard guard(world_.lock);
  EXPECT_EQ(world_.playedOn.back(), reinterpret_cast<void*>(intptr_t{0x4a00003}));
}

TEST_F(LiveView, NoCallbackAfterStopOrLogoutWhileFramesKeepComing) {
  // The body runs once ending with ClientStop and once with Logout alone.
  for (bool byLogout : {false, true}) {
    const int32_t channel = start();
    frame(QV_FRAME_KIND_HEADER, 0, 0);
    std::atomic<bool> feeding{true};
    // Feeds frames until told to stop, or until frame() returns -2 because closeRealplay has
    // cleared the callback.
    std::thread network([&] {
      // Miravon's thread: frames until the stream is closed under it.
      while (feeding && frame(QV_FRAME_KIND_VIDEO, 1, 256) != -2) std::this_thread::sleep_for(100us);
    });
    ASSERT_TRUE(eventually([&] { return caller_.frames > 20; }));
    if (byLogout) {
      ZT_NET_Logout(session_);  // without a stop first: the library ends the live view itself
      session_ = 0;
    } else {
      EXPECT_EQ(ZT_NET_ClientStop(channel), 1);
    }
    // From here on, any data callback counts as late; the 50 ms wait lets frames keep coming in
    // while the test watches.
    caller_.afterStop = true;
    std::this_thread::sleep_for(50ms);
    feeding = false;
    network.join();
    EXPECT_EQ(caller_.lateCallbacks, 0);
    // The stop or the logout must have closed the player's stream.
    EXPECT_GE(world_.closedStreams, 1);
    caller_.afterStop = false;
    // After the stop round the session is still logged in, so it is logged out before the next
    // round.
    if (session_) {
      ZT_NET_Logout(session_);
      session_ = 0;
    }
  }
}

}  // namespace
