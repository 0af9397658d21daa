// testbed: --sides 1
// Live view through Pellora, the real Miravon and Dorastel, from a simulated camera that streams
// H.264 and AAC over RTSP: frames decoded, rates measured, a snapshot that is a JPEG of the
// stream's size, a recording that ffprobe reads back, sound withheld until asked for, and no
// callback once the channel is stopped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pellora/pellora.h"
#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

using testsupport::ChildProcess;
using namespace std::chrono_literals;

namespace {

// Collects callbacks that arrive on the library's threads. Events sit under `lock` and are
// signalled through `wake`. The counters are atomics, so the test thread reads them without taking
// the lock.
struct Viewer {
  std::mutex lock;
  std::condition_variable wake;
  std::vector<std::pair<int32_t, int32_t>> events;  // handle, code
  std::string snapshotPath;
  std::atomic<int> headers{0}, video{0}, audio{0}, pictures{0}, videoCodec{0};
  std::atomic<int> width{0}, height{0};
  std::atomic<bool> headerFirst{true};

  // Every event is recorded with its session or channel handle. For SNAPSHOT_OK the parameter is
  // read as a C string holding the saved path, which is copied into snapshotPath at once.
  static void onEvent(int32_t handle, int32_t code, intptr_t parameter, void* user) {
    auto* self = static_cast<Viewer*>(user);
    std::lock_guard guard(self->lock);
    self->events.push_back({handle, code});
    if (code == ZT_NET_EVENT_SNAPSHOT_OK) self->snapshotPath = reinterpret_cast<const char*>(parameter);
    self->wake.notify_all();
  }
  // Frames of kind 2 count as headers and record their codec, kind 0 counts as video and kind 1 as
  // audio. Any non-header frame that arrives before the first header clears headerFirst for good.
  static void onData(void*, const uint8_t*, int32_t, const ZT_NET_FRAMEINFO* info, void* user) {
    auto* self = static_cast<Viewer*>(user);
    if (info->kind == 2) {
      ++self->headers;
      self->videoCodec = info->videoCodec;
    } else if (self->headers == 0) {
      self->headerFirst = false;
    }
    if (info->kind == 0) ++self->video;
    if (info->kind == 1) ++self->audio;
  }
  // Keeps the size of the latest decoded picture and counts the pictures.
  static void onPicture(int32_t, const ZT_NET_PICTURE* picture, void* user) {
    auto* self = static_cast<Viewer*>(user);
    self->width = picture->width;
    self->height = picture->height;
    ++self->pictures;
  }
  // The predicate scans every event so far, so an event delivered before this call still counts.
  // Returns false if `limit` passes first.
  bool waitFor(int32_t code, std::chrono::milliseconds limit) {
    std::unique_lock guard(lock);
    return wake.wait_for(guard, limit, [&] {
      for (auto& e : events)
        if (e.second == code) return true;
      return false;
    });
  }
  int count(int32_t code) {
    std::lock_guard guard(lock);
    int n = 0;
    for (auto& e : events) n += e.second == code;
    return n;
  }
};

// Polls `f` every 20 ms until `limit`, then checks once more. A condition that turns true right at
// the deadline still counts.
template <typename F>
bool eventually(F f, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return f();
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

class PelloraLiveView : public testing::Test {
 protected:
  // The SDL variables are set before ZT_NET_Startup, so the library's drawing and sound use the
  // offscreen and dummy drivers. The pid in the paths keeps runs of the test in parallel apart.
  void SetUp() override {
    if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
    if (run("command -v ffprobe").empty()) GTEST_SKIP() << "ffprobe is not installed: run scripts/setup.sh";
    // Drawing is not what is checked here: SDL's offscreen video and a silent sound device.
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    dir_ = "/tmp/pellora-live-" + std::to_string(::getpid());
    fleet_ = dir_ + ".json";
    std::ofstream(fleet_) << R"({
      "interface": "eth0", "prefix_length": 16,
      "devices": [{"ip": "10.1.1.31", "mac": "00:1a:2b:00:03:31", "name": "Streamer", "onvif_password": "s3cret",
                   "stream": true, "stream_width": 640, "stream_height": 360, "stream_fps": 25,
                   "stream_audio": true}]})";
    sim_ = std::make_unique<ChildProcess>(
        testsupport::inSide(1, {testsupport::binDir() + "telvane-devsim", "--interface", "eth0", "--fleet", fleet_}),
        true);
    ASSERT_TRUE(sim_->waitForOutput("ready", 10000)) << sim_->output();
    ZT_NET_Startup();
    ZT_NET_SetWaitTime(2, 0, 10);
  }
  // Logs out any session first. fleet_ is set only after the skip checks, so a skipped test
  // neither cleans up the library nor removes files. remove_all takes out the snapshot and
  // recording directories with their contents.
  void TearDown() override {
    if (session_) ZT_NET_Logout(session_);
    if (!fleet_.empty()) {
      ZT_NET_Cleanup();
      ::unlink(fleet_.c_str());
      std::filesystem::remove_all(dir_);
    }
  }
  // userData points at `viewer`, so the viewer must outlive the session. The strcpy calls fit
  // because the literals are short.
  ZT_NET_CLIENTINFO record(Viewer& viewer) {
    ZT_NET_CLIENTINFO info{};
    std::strcpy(info.address, "10.1.1.31");
    info.port = 8000;
    std::strcpy(info.user, "admin");
    std::strcpy(info.password, "s3cret");
    info.userData = &viewer;
    info.callback = Viewer::onEvent;
    return info;
  }

  std::string dir_, fleet_;
  std::unique_ptr<ChildProcess> sim_;
  // Zero means no session, so TearDown logs out only after a login returned a handle.
  int32_t session_ = 0;
};

TEST_F(PelloraLiveView, StreamDecodedMeasuredCapturedRecordedAndStopped) {
  Viewer viewer;
  ZT_NET_CLIENTINFO info = record(viewer);
  session_ = ZT_NET_Login(&info);
  ASSERT_NE(session_, 0);
  ASSERT_TRUE(viewer.waitFor(ZT_NET_EVENT_LOGIN_OK, 10s));

  const int32_t channel = ZT_NET_ClientStart(session_, &info, Viewer::onData);
  // The channel handle is expected to be the session handle shifted left by 16. Session 3, for
  // example, gives channel 196608.
  ASSERT_EQ(channel, session_ << 16);
  ZT_NET_SetDecodeCallBack(channel, Viewer::onPicture);
  ASSERT_TRUE(viewer.waitFor(ZT_NET_EVENT_STREAM_OK, 15s)) << sim_->output();
  // At the configured 25 fps, 25 decoded pictures is about one second of stream, enough to have
  // seen the header and the stream's size.
  ASSERT_TRUE(eventually([&] { return viewer.pictures >= 25; }, 15s)) << "pictures " << viewer.pictures;
  EXPECT_EQ(viewer.headers, 1);
  EXPECT_TRUE(viewer.headerFirst);
  EXPECT_EQ(viewer.videoCodec, 96);
  EXPECT_EQ(viewer.width, 640);
  EXPECT_EQ(viewer.height, 360);
  EXPECT_TRUE(viewer.waitFor(ZT_NET_EVENT_FIRST_PICTURE, 1s));

  // Sound stays out until asked for.
  EXPECT_EQ(viewer.audio, 0);

  // Snapshot into directories that do not exist yet.
  const std::string snapshot = dir_ + "/shots/a/snap.jpg";
  // The path's directories do not exist yet, so the call must create them. The SNAPSHOT_OK count
  // is checked right after the call returns, so the event must have been delivered by then.
  EXPECT_EQ(ZT_NET_ClientCapturePicture(channel, snapshot.c_str(), 0), 1);
  EXPECT_EQ(viewer.count(ZT_NET_EVENT_SNAPSHOT_OK), 1);
  EXPECT_EQ(viewer.snapshotPath, snapshot);
  const std::string probe =
      run("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" + snapshot + "'");
  // The whole output is compared, trailing newline included: exactly one stream, JPEG-coded (mjpeg
  // to ffprobe) at the stream's 640x360.
  EXPECT_EQ(probe, "mjpeg,640,360\n");

  // A recording asked for before the rates are measured starts once they are.
  const std::string recording = dir_ + "/rec/clip.mp4";
  EXPECT_EQ(ZT_NET_ClientStartRecord(channel, recording.c_str(), 0), 1);
  int32_t bitRate = -1, frameRate = -1, width = 0, height = 0;
  // Polls until GetBitStreamInfo reports a positive frame rate. The bounds below, 20 to 30, sit
  // around the fleet file's 25 fps.
  ASSERT_TRUE(eventually(
      [&] {
        ZT_NET_GetBitStreamInfo(channel, &bitRate, &frameRate, &width, &height);
        return frameRate > 0;
      },
      10s));
  EXPECT_GE(frameRate, 20);
  EXPECT_LE(frameRate, 30);
  EXPECT_GT(bitRate, 0);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 360);
  // RECORD_STARTED is awaited only after the rates are known, since the recording asked for above
  // begins only then.
  ASSERT_TRUE(viewer.waitFor(ZT_NET_EVENT_RECORD_STARTED, 5s));
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(ZT_NET_ClientStopRecord(channel), 1);
  const std::string clip =
      run("ffprobe -v error -show_entries stream=codec_name,width,height:format=duration "
          "-of default=nw=1 '" +
          recording + "'");
  EXPECT_NE(clip.find("codec_name=h264"), std::string::npos) << clip;
  EXPECT_NE(clip.find("width=640"), std::string::npos) << clip;
  const size_t at = clip.find("duration=");
  ASSERT_NE(at, std::string::npos) << clip;
  // Adding 9 skips the characters of "duration=". atof then reads the seconds up to the newline.
  // From about 4 s of recording, 3 to 6 s allows for start and stop slack.
  const double duration = std::atof(clip.c_str() + at + 9);
  EXPECT_GT(duration, 3.0) << clip;
  EXPECT_LT(duration, 6.0) << clip;

  // Sound on: audio frames reach the caller.
  EXPECT_EQ(ZT_NET_ClientPlayAudio(channel), 1);
  // Until PlayAudio the audio count stayed 0. More than five frames within 5 s shows that sound
  // now reaches onData.
  EXPECT_TRUE(eventually([&] { return viewer.audio > 5; }, 5s));
  EXPECT_EQ(ZT_NET_ClientStopAudio(channel), 1);

  // Once stopped, nothing more arrives.
  EXPECT_EQ(ZT_NET_ClientStop(channel), 1);
  // Snapshots the counters right after the stop. Equal values 500 ms later show no video or
  // picture callback came after ClientStop returned.
  const int videoAtStop = viewer.video, picturesAtStop = viewer.pictures;
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(viewer.video, videoAtStop);
  EXPECT_EQ(viewer.pictures, picturesAtStop);
  int32_t br = 0, fr = 0;
  // A stopped channel reports no stream info, and with null width and height pointers the call
  // returns 0.
  EXPECT_EQ(ZT_NET_GetBitStreamInfo(channel, &br, &fr, nullptr, nullptr), 0);
  viewer.waitFor(-12345, 10ms);
  ZT_NET_CLIENTINFO unused = info;
  (void)unused;
}

}  // namespace
