/*
 * Runs one live channel's display thread, which moves frames from the channel's CDataQueue into a
 * Dorastel player port and on to the caller's data callback. setVideoHwnd opens the port once and
 * points it at a window. startThread registers the player message callback and launches the
 * thread. stop joins the thread before it closes the port. Each Repetition call handles at most
 * one frame: it sends a built header frame first after a start, counts video for the rate
 * statistics, and may start a deferred recording when a statistics window closes.
 */
#include "pellora/display.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "pellora/client.h"
#include "pellora/dorastel_calls.h"
#include "pellora/pellora_log.h"

namespace pellora {

// deliver copies the frame descriptor byte for byte into the callback's ZT_NET_FRAMEINFO, so the
// sizes and these field offsets of the two structs must agree.
static_assert(sizeof(QV_FRAME_INFO) == 24 && sizeof(ZT_NET_FRAMEINFO) == 24);
static_assert(offsetof(QV_FRAME_INFO, subtype) == 14 && offsetof(QV_FRAME_INFO, kind) == 16 &&
              offsetof(QV_FRAME_INFO, timeStamp) == 20);
static_assert(offsetof(ZT_NET_FRAMEINFO, streamValue1) == 8 && offsetof(ZT_NET_FRAMEINFO, timeStamp) == 20);

namespace {

constexpr int kIdleMs = 10;
constexpr int32_t kWindowNone = -1;

int64_t steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::atomic<DisplayClock> g_clock{steadyMs};

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

void setDisplayClock(DisplayClock clock) { g_clock.store(clock ? clock : steadyMs); }
int64_t displayNow() { return g_clock.load()(); }

CDisplay::CDisplay(CClient* session, int16_t channel, ZT_NET_DataCallback callback, void* user, CDataQueue* queue,
                   const QV_FRAME_INFO& header)
    : channel_(channel), session_(session), callback_(callback), user_(user), header_(header), queue_(queue) {
  windowStart_ = displayNow();
}

CDisplay::~CDisplay() { stop(); }

int32_t CDisplay::setVideoHwnd(void* window) {
  // The handle -1 means no window; it fails without touching the stored window or the port.
  if (window == reinterpret_cast<void*>(static_cast<intptr_t>(kWindowNone))) return -1;
  window_ = window;
  const DorastelCalls& player = dorastel();
  // The port opens only on the first call; later calls reuse it and only move the picture to the
  // new window.
  if (port_ == 0) {
    int32_t port = 0;
    if (player.openStream(&header_, &port) != 0 || port == 0) {
      logLine("CDisplay::openVideoStream", 1, "初始化解码库失败\n");
      return -1;
    }
    port_ = port;
  }
  // Vertical-blank waiting is switched off (-1), and the cache holds kPlayerFrameCache frames
  // before inputData answers QV_BUFFER_FULL.
  player.setVertBlank(port_, -1);
  player.setFrameCache(port_, kPlayerFrameCache);
  if (player.play(port_, window) != 0) {
    logLine("CDisplay::setVideoHwnd", 1, "打开播放失败\n");
    return -1;
  }
  return 0;
}

bool CDisplay::startThread() {
  dorastel().setMsgCallback(port_, &CDisplay::playerMessage, this);
  headerPending_ = true;
  if (!CreateThread(true, 0)) return false;
  threadRunning_ = true;
  return true;
}

void CDisplay::stop() {
  if (threadRunning_) {
    DestroyThread();
    threadRunning_ = false;
  }
  // exchange makes the close happen at most once, even though the destructor calls stop again. The
  // thread is stopped first, so Repetition never feeds a closed port.
  if (const int32_t port = port_.exchange(0)) dorastel().closeStream(port);
}

void CDisplay::setPendingRecording(const std::string& path, int32_t parameter) {
  std::lock_guard guard(recordLock_);
  recordPending_ = true;
  recordPath_ = path;
  recordParameter_ = parameter;
}

bool CDisplay::recordingPending() const {
  std::lock_guard guard(recordLock_);
  return recordPending_;
}

void CDisplay::deliver(const uint8_t* data, int32_t length, const QV_FRAME_INFO& info) {
  if (!callback_) return;
  ZT_NET_FRAMEINFO copy;
  std::memcpy(&copy, &info, sizeof copy);
  callback_(session_, data, length, &copy, user_);
}

void CDisplay::countVideo(const FrameNode& node) {
  ++frameCount_;
  volume128_ += node.length() / 128;
  const int64_t now = displayNow();
  const int64_t elapsed = now - windowStart_;
  // The first complete window only starts the measurement and its counts are discarded. From then
  // on, for example, 90 frames and 384000 bytes (3000 units of 128) over 3200 ms give 3 whole
  // seconds, so 30 fps and 1000 Kibit/s.
  if (elapsed < kStatisticsWindowMs) return;
  if (statisticsReady_) {
    const int64_t seconds = elapsed / 1000;
    frameRate_ = static_cast<int32_t>(static_cast<double>(frameCount_) / static_cast<double>(seconds));
    bitRate_ = static_cast<int32_t>(static_cast<double>(volume128_) / static_cast<double>(seconds));
    std::unique_lock guard(recordLock_);
    if (recordPending_) {
      // A refusal here has nobody to report to; the request is used up either way.
      const std::string path = recordPath_;
      const int32_t parameter = recordParameter_;
      recordPending_ = false;
      // The lock is released before the player call, so setPendingRecording is not held up by it.
      guard.unlock();
      dorastel().startRecord2(port_, path.c_str(), parameter, frameRate_);
      logLine("CDisplay::Repetition", 1, "开启录像 帧率: %d 码率:%d Kibps\n", frameRate_.load(), bitRate_.load());
    }
  }
  frameCount_ = 0;
  volume128_ = 0;
  windowStart_ = now;
  statisticsReady_ = true;
}

void CDisplay::Repetition() {
  FrameNodePtr node = queue_ ? queue_->OutputDataFromQueue() : nullptr;
  if (!node) {
    sleepMs(kIdleMs);
    return;
  }
  // After each startThread, the first frame taken is preceded by one header frame whose payload is
  // the 24-byte descriptor itself.
  if (callback_ && headerPending_) {
    QV_FRAME_INFO head{};
    head.videoCodec = header_.videoCodec;
    head.audioCodec = header_.audioCodec;
    head.frameRate = header_.frameRate;
    head.streamValue1 = header_.streamValue1;
    head.streamValue2 = header_.streamValue2;
    head.kind = QV_FRAME_HEADER;
    deliver(reinterpret_cast<const uint8_t*>(&head), sizeof head, head);
    headerPending_ = false;
  }
  QV_FRAME_INFO info{};
  if (node->kind == QV_FRAME_VIDEO) {
    info.videoCodec = node->videoCodec;
    info.frameRate = node->frameRate;
    info.subtype = node->subtype;
    info.kind = QV_FRAME_VIDEO;
    info.timeStamp = node->timeStamp;
    countVideo(*node);
  } else if (node->kind == QV_FRAME_AUDIO && audioOn_) {
    // Audio frames carry the stream header's audio codec, because the node's own codec fields are
    // not used for them.
    info.audioCodec = header_.audioCodec;
    info.kind = QV_FRAME_AUDIO;
    info.timeStamp = node->timeStamp;
  } else {
    return;  // audio while sound is off, headers and unknown kinds go no further
  }
  if (const int32_t port = port_.load()) {
    // A full player is waited for; a stop ends the wait so that it cannot hang on a stuck player.
    while (dorastel().inputData(port, node->payload.data(), node->length(), &info) == QV_BUFFER_FULL &&
           !StopRequested())
      sleepMs(kIdleMs);
  }
  // The callback gets the frame whatever the player answered, and also when no port is open.
  deliver(node->payload.data(), node->length(), info);
}

void CDisplay::playerMessage(int32_t /*port*/, int32_t message, int32_t parameter, void* display) {
  auto* self = static_cast<CDisplay*>(display);
  if (!self) return;
  int32_t event = 0;
  // The six player messages defined in the Dorastel header map to fixed session event numbers; any
  // other message is dropped.
  switch (message) {
    case 0x100:
      event = 19;
      break;
    case 0x101:
      event = 17;
      break;
    case 0x103:
      event = 15;
      break;
    case 0x104:
      event = 20;
      break;
    case 0x105:
      event = 18;
      break;
    case 0x107:
      event = 16;
      break;
    default:
      return;
  }
  self->session_->MessageNotify(event, self->channel_, parameter);
}

}  // namespace pellora
