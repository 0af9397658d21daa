// Live view of a session: opening the stream on the session thread, the frames that arrive on
// Miravon's threads, decoder creation, and stopping.
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "pellora/client.h"
#include "pellora/display.h"
#include "pellora/dorastel_calls.h"
#include "pellora/miravon_calls.h"
#include "pellora/pellora_log.h"

namespace pellora {

// Miravon's frame record is read at these fixed offsets. The picture and rect types reach the
// caller as the ZT_NET types, so their sizes must match.
static_assert(offsetof(QvFrameRecord, flags) == 12 && offsetof(QvFrameRecord, videoCodec) == 17 &&
              offsetof(QvFrameRecord, audioCodec) == 18 && offsetof(QvFrameRecord, timeStamp) == 24 &&
              offsetof(QvFrameRecord, frameRate) == 32 && offsetof(QvFrameRecord, payload) == 72 &&
              offsetof(QvFrameRecord, payloadLength) == 88);
static_assert(sizeof(QV_PICTURE) == sizeof(ZT_NET_PICTURE) && sizeof(QV_RECT) == sizeof(ZT_NET_RECT));

namespace {

constexpr int kOpenWaitMs = 10;
constexpr size_t kStreamSelectorOffset = QV_LIVE_VIEW_PROFILE_OFFSET;

// Copies one frame into a FrameNode. The payload is copied only for non-null data with a positive
// length; otherwise the node carries an empty payload.
FrameNodePtr nodeOf(const uint8_t* data, int32_t length, uint16_t video, uint16_t audio, uint16_t rate,
                    uint16_t subtype, uint16_t kind, uint32_t stamp) {
  auto node = std::make_unique<FrameNode>();
  node->videoCodec = video;
  node->audioCodec = audio;
  node->frameRate = rate;
  node->subtype = subtype;
  node->kind = kind;
  node->timeStamp = stamp;
  if (data && length > 0) node->payload.assign(data, data + length);
  return node;
}

}  // namespace

void CClient::startLive(const ZT_NET_CLIENTINFO& record, ZT_NET_DataCallback callback) {
  // channelLock_ orders this against display creation on the network threads.
  std::lock_guard guard(channelLock_);
  channels_[0] = record;
  LiveChannel& ch = live_[0];
  ch.dataCallback = callback;
  ch.dataUser = record.userData;
  ch.window = record.window;
  if (CDisplay* display = ch.display.load()) display->setVideoHwnd(ch.window);
  // The block is cleared on every request so nothing from an earlier one remains. The selector is
  // reduced to 0..9 (13 becomes 3) and written at the profile offset.
  std::memset(liveViewBlock_.data(), 0, liveViewBlock_.size());
  const int32_t selector = static_cast<int32_t>(static_cast<uint32_t>(record.streamSelector) % 10u);
  std::memcpy(liveViewBlock_.data() + kStreamSelectorOffset, &selector, sizeof selector);
  // Set last, so the session thread opens the stream only after the block is complete.
  openRequest_ = true;
}

void CClient::openLiveView() {
  // Runs on the session thread. Both callbacks are registered with this as context before the
  // stream opens, so the first frame can already reach RealplayCallback.
  miravon().setAutoConnect(&device_, 1);
  miravon().setMessageCallback(&device_, &CClient::StreamMessage, this);
  miravon().openRealplay(&device_, &liveView_, &CClient::RealplayCallback, this);
  // Cleared only after openRealplay returns, which is the moment stopLive waits for.
  openRequest_ = false;
}

void CClient::stopLive(int16_t channel) {
  // Waits for a pending open to finish so the close cannot run ahead of it. While still logging in
  // no open can run, so waiting would not end before the login does.
  if (!loggingIn_) {
    while (openRequest_) std::this_thread::sleep_for(std::chrono::milliseconds(kOpenWaitMs));
  }
  // After this no frame arrives any more, so the queue and display can go.
  miravon().closeRealplay(&device_, &liveView_);
  // An out-of-range channel still closes the stream but leaves every display in place.
  if (channel >= 0 && channel <= kMaxChannel) destroyDisplay(channel);
}

void CClient::destroyDisplay(int16_t channel) {
  std::unique_lock guard(channelLock_);
  LiveChannel& ch = live_[static_cast<size_t>(channel)];
  // The pointers are taken out under the lock, so the frame paths see null and stop queuing. The
  // display and queue are freed after unlocking.
  CDisplay* display = ch.display.exchange(nullptr);
  CDataQueue* queue = ch.queue.exchange(nullptr);
  if (display) {
    // The draw and decode hooks go with the display, while the window and record request survive.
    ch.drawCallback = nullptr;
    ch.decodeCallback = nullptr;
  }
  guard.unlock();
  if (display) {
    display->stop();
    delete display;
  }
  if (queue) {
    // The display is stopped before the queue is freed because the display was built around this
    // queue.
    queue->Clear();
    delete queue;
  }
}

// Returns 0 when a display exists or has been created, and -1 on a null header or when setting the
// window or starting the display thread fails.
int32_t CClient::createDecoder(const QV_FRAME_INFO* header, int16_t channel) {
  if (!header) return -1;
  std::lock_guard guard(channelLock_);
  LiveChannel& ch = live_[static_cast<size_t>(channel)];
  // Checked again under the lock, because the callers check without it.
  if (ch.display.load()) return 0;  // made meanwhile by another frame
  auto queue = std::make_unique<CDataQueue>();
  auto display = std::make_unique<CDisplay>(this, channel, ch.dataCallback, ch.dataUser, queue.get(), *header);
  // On failure both unique_ptrs free the display and the queue after stop().
  if (display->setVideoHwnd(ch.window) != 0 || !display->startThread()) {
    display->stop();
    return -1;
  }
  const int32_t port = display->port();
  // Hooks set before the display existed are installed now; null hooks are passed as they are.
  dorastel().setDrawCallback(port, reinterpret_cast<QV_DrawCallback>(ch.drawCallback), login_.userData);
  dorastel().setDecodeCallback(port, reinterpret_cast<QV_DecodeCallback>(ch.decodeCallback), login_.userData);
  // The channel keeps its request: a display created anew after a stop records again.
  if (ch.recordPending) display->setPendingRecording(ch.recordPath, ch.recordParameter);
  // The queue is published before the display, so a thread that sees the display also sees its
  // queue.
  ch.queue = queue.release();
  ch.display = display.release();
  return 0;
}

// Miravon's stream callback for channel 0. A header frame creates the decoder from its codecs
// once; every other frame is copied into channel 0's queue.
int32_t CClient::RealplayCallback(int32_t /*ignored*/, QvFrameRecord* frame, void* session) {
  auto* self = static_cast<CClient*>(session);
  if (!self || !frame) return -1;
  static constexpr const char* kName = "CClient::RealplayCallback";
  const uint32_t kind = frame->flags & QV_FRAME_KIND_MASK;
  if (kind == QV_FRAME_KIND_HEADER) {
    logLine(kName, 1, "视频编码类型：%d 音频编码类型：%d \n", frame->videoCodec, frame->audioCodec);
    if (!self->displayOf(0)) {
      QV_FRAME_INFO header{};
      header.videoCodec = frame->videoCodec;
      header.audioCodec = frame->audioCodec;
      if (self->createDecoder(&header, 0) != 0) {
        logLine(kName, 2, "创建解码器失败！\n");
        return -1;
      }
    }
    return 0;
  }
  // Frames before the header or after a stop find no queue and are dropped, still returning 0.
  CDataQueue* queue = self->live_[0].queue.load();
  if (!queue) return 0;
  // Both kind and subtype come from the frame's flags word.
  const uint16_t subtype = static_cast<uint16_t>((frame->flags >> QV_FRAME_SUBTYPE_SHIFT) & QV_FRAME_SUBTYPE_MASK);
  queue->InputDataToQueue(nodeOf(frame->payload, frame->payloadLength, frame->videoCodec, frame->audioCodec,
                                 frame->frameRate, subtype, static_cast<uint16_t>(kind), frame->timeStamp));
  return 0;
}

int32_t CClient::StreamMessage(int32_t* code, void* session) {
  auto* self = static_cast<CClient*>(session);
  if (!self || !code) return 0;
  // Only the stream-ok and stream-failed codes are forwarded, both as channel 0; other codes are
  // ignored.
  if (*code == QV_MSG_STREAM_OK) self->MessageNotify(kEventStreamOk, 0, 0);
  if (*code == QV_MSG_STREAM_FAILED) self->MessageNotify(kEventStreamFailed, 0, 0);
  return 0;
}

// IAccessEvent's frame entry for any channel: the first frame builds the decoder from info, then
// each frame is copied into the channel's queue. Returns -1 for a bad channel, null info or a
// failed decoder.
int32_t CClient::ProcessData(int16_t channel, const uint8_t* data, int32_t length, const QV_FRAME_INFO* info) {
  if (channel < 0 || channel > kMaxChannel || !info) return -1;
  if (!displayOf(channel)) {
    // The fifth byte is only logged, as a signed value; payloads shorter than 5 bytes log 0.
    const int nal = data && length >= 5 ? static_cast<int8_t>(data[4]) : 0;
    logLine("CClient::ProcessData", 1, "视频编码类型：%d 帧率：%d 音频编码类型：%d NLU:%0x\n", info->videoCodec,
            info->frameRate, info->audioCodec, nal);
    if (createDecoder(info, channel) != 0) {
      logLine("CClient::ProcessData", 2, "创建解码器失败！\n");
      return -1;
    }
  }
  CDataQueue* queue = live_[static_cast<size_t>(channel)].queue.load();
  // The queue can be gone if a stop removed it after the display check.
  if (!queue) return -1;
  queue->InputDataToQueue(nodeOf(data, length, info->videoCodec, info->audioCodec, info->frameRate, info->subtype,
                                 info->kind, info->timeStamp));
  return 0;
}

}  // namespace pellora
