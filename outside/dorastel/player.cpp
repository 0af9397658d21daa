/*
 * Runs one port's pipeline. Callers push frames into a bounded cache with input, and one decoding
 * thread, started by start, takes them out in order. Video (for H.264, first gathered into whole
 * access units) is held back until the first key frame and decoded with libavcodec. Each decoded
 * picture is kept as the latest picture, reported through the message and decode callbacks, handed
 * to the shared video output and copied into up to two recordings. Audio goes to the sound output
 * only while sound is open. Separate mutexes guard the cache, the callbacks, the latest picture,
 * the recordings and the sound.
 */
#include "outside/dorastel/player.h"

#include <cstdlib>
#include <cstring>

#include "outside/dorastel/annexb_units.h"
#include "outside/dorastel/picture_writer.h"
#include "outside/dorastel/video_output.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace dorastel {

CPlayer::CPlayer(int32_t port, const QV_FRAME_INFO& header) : port_(port), header_(header) {}

CPlayer::~CPlayer() { close(); }

bool CPlayer::start() {
  // The decoder's complaints about a damaged stream go to stderr only when tracing.
  static const bool quiet = [] {
    const char* trace = std::getenv("TELVANE_TRACE");
    // Runs once per process, for whichever port starts first; the log level is global to
    // libavcodec, so it holds for every port.
    if (!trace || std::string(trace) != "1") av_log_set_level(AV_LOG_FATAL);
    return true;
  }();
  (void)quiet;
  // Any other videoCodec leaves AV_CODEC_ID_NONE, for which no decoder is found, so start fails.
  AVCodecID id = AV_CODEC_ID_NONE;
  if (header_.videoCodec == QV_VIDEO_H264) id = AV_CODEC_ID_H264;
  if (header_.videoCodec == QV_VIDEO_H265) id = AV_CODEC_ID_HEVC;
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) return false;
  decoder_ = avcodec_alloc_context3(codec);
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  // What was allocated before a failure here is freed later by close, which frees all three
  // objects.
  if (!decoder_ || !packet_ || !frame_) return false;
  // Slices in parallel: frame threads would hold pictures back, which a live view must not do.
  decoder_->thread_count = 0;
  decoder_->thread_type = FF_THREAD_SLICE;
  decoder_->flags |= AV_CODEC_FLAG_LOW_DELAY;
  if (avcodec_open2(decoder_, codec, nullptr) < 0) return false;
  // The thread starts only after the decoder is open, and a false return before this point starts
  // no thread.
  thread_ = std::thread([this] { run(); });
  return true;
}

void CPlayer::close() {
  // closed_ turns a second call, such as the destructor's after an explicit close, into nothing.
  if (closed_) return;
  closed_ = true;
  {
    // stop_ is set under cacheLock_, so run cannot miss it between checking its wait condition and
    // going to sleep.
    std::lock_guard guard(cacheLock_);
    stop_ = true;
  }
  cacheWake_.notify_all();
  // Joining first means the decoding thread no longer uses the decoder, recorders, sound or video
  // output while they are torn down below.
  if (thread_.joinable()) thread_.join();
  if (shown_) CVideoOutput::instance().detach(port_);
  {
    std::lock_guard guard(recordLock_);
    // Each reset destroys a recorder, whose destructor closes the file and writes the trailer if
    // the header was written.
    for (auto& r : recorders_) r.reset();
  }
  {
    std::lock_guard guard(soundLock_);
    sound_.close();
  }
  avcodec_free_context(&decoder_);
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  std::lock_guard guard(pictureLock_);
  av_frame_free(&lastPicture_);
}

// The callback and its user pointer are copied under the lock and called outside it, so a handler
// may call setMessageCallback without deadlock.
void CPlayer::notify(int32_t message, int32_t parameter) {
  QV_MessageCallback callback;
  void* user;
  {
    std::lock_guard guard(callbackLock_);
    callback = message_;
    user = messageUser_;
  }
  if (callback) callback(port_, message, parameter, user);
}

int32_t CPlayer::play(void* window) {
  shown_ = true;
  const int result = CVideoOutput::instance().show(port_, window, [this](int32_t m, int32_t p) { notify(m, p); });
  if (result != 0) return QV_ERROR;
  // A picture already decoded shows at once in the new window.
  std::lock_guard guard(pictureLock_);
  // The clone is handed over; the video output owns it from here and frees it.
  if (lastPicture_) CVideoOutput::instance().present(port_, av_frame_clone(lastPicture_));
  return QV_OK;
}

int32_t CPlayer::input(const uint8_t* data, int32_t length, const QV_FRAME_INFO& info) {
  if (!data || length <= 0) return QV_ERROR;
  {
    std::lock_guard guard(cacheLock_);
    if (stop_) return QV_ERROR;
    // A full cache refuses the new frame; the caller is not blocked and no older frame is dropped.
    if (cache_.size() >= cacheLimit_) return QV_BUFFER_FULL;
    // The data is copied, so the caller may reuse its buffer as soon as input returns.
    cache_.push_back(Frame{info, std::vector<uint8_t>(data, data + length)});
  }
  cacheWake_.notify_one();
  return QV_OK;
}

void CPlayer::setFrameCache(int frames) {
  std::lock_guard guard(cacheLock_);
  // Example: 0 becomes 1 and 1000 becomes kMaxFrameCache. Lowering the limit drops no cached
  // frame; it only refuses new ones until the cache falls below it.
  cacheLimit_ = static_cast<size_t>(std::clamp(frames, 1, kMaxFrameCache));
}

void CPlayer::setMessageCallback(QV_MessageCallback callback, void* user) {
  std::lock_guard guard(callbackLock_);
  message_ = callback;
  messageUser_ = user;
}

void CPlayer::setDrawCallback(QV_DrawCallback callback, void* user) {
  shown_ = true;
  CVideoOutput::instance().setDrawCallback(port_, callback, user);
}

void CPlayer::setDecodeCallback(QV_DecodeCallback callback, void* user) {
  std::lock_guard guard(callbackLock_);
  decodeCallback_ = callback;
  decodeUser_ = user;
}

int32_t CPlayer::refresh() { return CVideoOutput::instance().refresh(port_) ? QV_OK : QV_ERROR; }

int32_t CPlayer::snapshot(const std::string& path, int32_t format) {
  AVFrame* copy = nullptr;
  {
    std::lock_guard guard(pictureLock_);
    // The picture is cloned under the lock and written outside it, so a slow file write does not
    // hold up the decoding thread.
    if (lastPicture_) copy = av_frame_clone(lastPicture_);
  }
  if (!copy) return QV_ERROR;
  // Any format other than QV_SNAPSHOT_BMP writes a JPEG.
  const bool ok = format == QV_SNAPSHOT_BMP ? writeBmp(*copy, path) : writeJpeg(*copy, path);
  av_frame_free(&copy);
  return ok ? QV_OK : QV_ERROR;
}

int32_t CPlayer::startRecord(const std::string& path, int32_t container, int32_t frameRate) {
  std::lock_guard guard(recordLock_);
  // The first empty slot is taken, and with both slots taken the call fails. The slot used is
  // reported later, through QV_MSG_RECORD_STARTED.
  for (auto& slot : recorders_) {
    if (slot) continue;
    auto recorder = std::make_unique<CStreamRecorder>();
    // The recorder goes into the slot only after open succeeded, so a failed open leaves the slot
    // free.
    if (!recorder->open(path, container, header_.videoCodec, frameRate)) return QV_ERROR;
    slot = std::move(recorder);
    return QV_OK;
  }
  return QV_ERROR;
}

int32_t CPlayer::stopRecord(int slot) {
  std::unique_ptr<CStreamRecorder> gone;
  {
    std::lock_guard guard(recordLock_);
    // Moving the recorder out empties the slot at once, so record on the decoding thread no longer
    // finds it.
    gone = std::move(recorders_[static_cast<size_t>(slot)]);
    if (!gone) return QV_ERROR;
    gone->close();  // complete on return
  }
  return QV_OK;
}

void CPlayer::pictureSize(int32_t& width, int32_t& height) {
  std::lock_guard guard(pictureLock_);
  width = width_;
  height = height_;
}

void CPlayer::showRect(const QV_RECT* rect) {
  // A null rect clears the crop, so the whole picture is shown.
  CVideoOutput::instance().setRect(port_, rect ? std::optional<QV_RECT>(*rect) : std::nullopt);
}

int32_t CPlayer::openSound() {
  std::lock_guard guard(soundLock_);
  // A second open keeps the sound output already opened.
  if (soundOpen_) return QV_OK;
  if (header_.audioCodec == QV_AUDIO_NONE || !sound_.open(header_.audioCodec)) return QV_ERROR;
  soundOpen_ = true;
  return QV_OK;
}

int32_t CPlayer::closeSound() {
  std::lock_guard guard(soundLock_);
  soundOpen_ = false;
  sound_.close();
  return QV_OK;
}

void CPlayer::run() {
  for (;;) {
    Frame frame;
    {
      std::unique_lock guard(cacheLock_);
      cacheWake_.wait(guard, [this] { return stop_ || !cache_.empty(); });
      // Frames still cached when stop_ is set are dropped without being decoded.
      if (stop_) return;
      // The frame is moved out and the lock released before decoding, so input is not held up for
      // the length of a decode.
      frame = std::move(cache_.front());
      cache_.pop_front();
    }
    if (frame.info.kind == QV_FRAME_VIDEO) {
      handleVideo(frame);
    } else if (frame.info.kind == QV_FRAME_AUDIO && soundOpen_) {
      std::lock_guard guard(soundLock_);
      if (soundOpen_) sound_.play(frame.data.data(), frame.data.size());
    }
  }
}

void CPlayer::handleVideo(Frame& frame) {
  std::vector<uint8_t> unit;
  if (header_.videoCodec == QV_VIDEO_H264) {
    // Parameter sets and other leading units may come apart from their picture: gather them
    // and hand decoder and recordings whole access units.
    std::vector<uint8_t> sets = parameterSetsOf(frame.data.data(), frame.data.size());
    // Only a non-empty result replaces the kept sets, so frames without SPS or PPS keep the last
    // ones seen.
    if (!sets.empty()) parameterSets_ = std::move(sets);
    bool picture = false;
    for (const NalUnit& u : splitAnnexB(frame.data.data(), frame.data.size()))
      picture = picture || isPictureUnit(u.type);
    // Every frame is appended. Units without a picture wait in leading_ until a frame with a
    // picture ends the access unit: frames [SPS], [PPS], [IDR slice] become one unit SPS+PPS+IDR
    // when the third frame arrives.
    leading_.insert(leading_.end(), frame.data.begin(), frame.data.end());
    if (!picture) return;
    // swap hands the gathered bytes to unit and leaves leading_ empty for the next access unit.
    unit.swap(leading_);
  } else {
    // Other codecs are passed on frame by frame, as they came.
    unit.swap(frame.data);
  }
  // An H.264 unit is a key frame when hasNalType finds a unit of type 5 in it; for any other codec
  // every unit counts as a key frame.
  const bool keyFrame = header_.videoCodec == QV_VIDEO_H264 ? hasNalType(unit.data(), unit.size(), 5) : true;
  // Pictures before the first key frame only give broken pictures and decoder complaints.
  if (!sawKeyFrame_ && !keyFrame) return;
  sawKeyFrame_ = true;
  // Decoding comes first, so a picture the decoder outputs at once has already set width_ and
  // height_ when record reads them.
  decode(unit, frame.info.timeStamp);
  record(unit, frame.info.timeStamp, keyFrame);
}

void CPlayer::decode(const std::vector<uint8_t>& unit, uint32_t timeStamp) {
  if (av_new_packet(packet_, static_cast<int>(unit.size())) < 0) return;
  std::memcpy(packet_->data, unit.data(), unit.size());
  // The time stamp travels as pts and comes back on the decoded picture, which passes it to the
  // decode callback.
  packet_->pts = timeStamp;
  const int sent = avcodec_send_packet(decoder_, packet_);
  av_packet_unref(packet_);
  // EAGAIN is not reported as an error; the loop below still drains the decoder.
  if (sent < 0 && sent != AVERROR(EAGAIN)) {
    notify(QV_MSG_DECODE_ERROR, QV_FRAME_VIDEO);
    return;
  }
  // One packet can give no picture or several; every picture ready now is taken.
  while (avcodec_receive_frame(decoder_, frame_) == 0) {
    picture(frame_);
    av_frame_unref(frame_);
  }
}

void CPlayer::picture(AVFrame* frame) {
  bool sizeChanged = false;
  bool first = false;
  {
    std::lock_guard guard(pictureLock_);
    // The first picture sets the size without a size change message; later pictures send one when
    // width or height differ from the last.
    sizeChanged = !firstPicture_ && (frame->width != width_ || frame->height != height_);
    first = firstPicture_;
    firstPicture_ = false;
    width_ = frame->width;
    height_ = frame->height;
    av_frame_free(&lastPicture_);
    // The clone refers to the same buffers, so it stays valid after frame_ is unref'd in decode.
    lastPicture_ = av_frame_clone(frame);
  }
  // Width goes in the high 16 bits and height in the low 16: 1920x1080 gives (1920 << 16) | 1080 =
  // 125830200.
  const int32_t size = (frame->width << 16) | (frame->height & 0xFFFF);
  // Messages are sent after pictureLock_ is released, so a handler may call pictureSize or
  // snapshot.
  if (first) notify(QV_MSG_FIRST_PICTURE, size);
  if (sizeChanged) notify(QV_MSG_SIZE_CHANGED, size);
  QV_DecodeCallback callback;
  void* user;
  {
    std::lock_guard guard(callbackLock_);
    callback = decodeCallback_;
    user = decodeUser_;
  }
  if (callback) {
    // The planes point into frame_, which decode unrefs as soon as picture returns, so they are
    // valid only during the callback.
    QV_PICTURE p{};
    for (int i = 0; i < 3; ++i) {
      p.planes[i] = frame->data[i];
      p.strides[i] = frame->linesize[i];
    }
    p.width = frame->width;
    p.height = frame->height;
    p.timeStamp = static_cast<uint32_t>(frame->pts);
    callback(port_, &p, user);
  }
  // Each present gets a fresh clone, which the video output then owns.
  if (shown_) CVideoOutput::instance().present(port_, av_frame_clone(frame));
}

void CPlayer::record(const std::vector<uint8_t>& unit, uint32_t timeStamp, bool keyFrame) {
  // Messages are collected and sent after recordLock_ is released, so a handler may call
  // startRecord or stopRecord.
  std::vector<int32_t> started, failed;
  {
    std::lock_guard guard(recordLock_);
    for (size_t slot = 0; slot < recorders_.size(); ++slot) {
      auto& r = recorders_[slot];
      if (!r) continue;
      int32_t w, h;
      {
        // width_ and height_ stay 0 until the first picture is decoded, and a recorder waits for a
        // non-zero size before writing its header.
        std::lock_guard pictureGuard(pictureLock_);
        w = width_;
        h = height_;
      }
      switch (r->writeVideo(unit.data(), unit.size(), timeStamp, keyFrame, w, h, parameterSets_)) {
        case CStreamRecorder::Written::First:
          started.push_back(static_cast<int32_t>(slot));
          break;
        case CStreamRecorder::Written::Failed:
          failed.push_back(static_cast<int32_t>(slot));
          // A failed recorder is destroyed here, which closes its file and frees the slot.
          r.reset();
          break;
        default:
          break;
      }
    }
  }
  for (int32_t slot : started) notify(QV_MSG_RECORD_STARTED, slot);
  for (int32_t slot : failed) notify(QV_MSG_RECORD_FAILED, slot);
}

}  // namespace dorastel
