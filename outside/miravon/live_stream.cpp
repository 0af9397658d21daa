/*
 * Reads a device's live stream and hands it on frame by frame. A CLiveStream runs run() on its own
 * thread. Each pass locates the RTSP address over ONVIF, opens it with libavformat and reads
 * packets until the connection ends or stop_ is set; it then reports failure and, with
 * autoConnect, retries after retryMs. Video packets that share one timestamp are gathered into an
 * access unit with its delimiters removed, H.264 key pictures are split from the units before
 * them, and each AAC packet gets an ADTS header. stop_ is read by the packet loop, the libavformat
 * interrupt callback and both callback paths, so stop() can end a blocking read as well as a retry
 * wait.
 */
#include "outside/miravon/live_stream.h"

#include <chrono>
#include <cstring>

#include "outside/miravon/media_locator.h"
#include "outside/miravon/stream_requests.h"
#include "platform/trace.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace miravon {

namespace {

void trace(const std::string& line) {
  if (platform::traceEnabled()) platform::trace("[miravon] " + line);
}

// Finds every three-byte start code 00 00 01, and a zero just before it is counted in, so a
// four-byte code starts one byte earlier. starts records where each code begins and bodies where
// its unit's header byte lies: for 00 00 00 01 67 the match is at 1, giving start 0 and body 4.
// Matched bytes are skipped, so two codes never overlap.
std::vector<size_t> startCodes(const uint8_t* d, size_t n, std::vector<size_t>& bodies) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= n;) {
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
      const size_t start = i > 0 && d[i - 1] == 0 ? i - 1 : i;
      starts.push_back(start);
      bodies.push_back(i + 3);
      i += 3;
    } else {
      ++i;
    }
  }
  return starts;
}

// Any other codec gives 0, and readOnce then delivers nothing for that connection.
uint8_t videoCodecOf(AVCodecID id) {
  if (id == AV_CODEC_ID_H264) return QV_STREAM_VIDEO_H264;
  if (id == AV_CODEC_ID_HEVC) return QV_STREAM_VIDEO_H265;
  return 0;
}

uint8_t audioCodecOf(AVCodecID id) {
  if (id == AV_CODEC_ID_AAC) return QV_STREAM_AUDIO_AAC;
  if (id == AV_CODEC_ID_PCM_MULAW) return QV_STREAM_AUDIO_PCMU;
  if (id == AV_CODEC_ID_PCM_ALAW) return QV_STREAM_AUDIO_PCMA;
  return QV_STREAM_AUDIO_NONE;
}

// Access unit delimiters carry nothing a receiver needs; left out, a picture starts with its slice.
void appendWithoutDelimiters(std::vector<uint8_t>& out, const uint8_t* data, size_t size) {
  std::vector<size_t> bodies;
  std::vector<size_t> starts = startCodes(data, size, bodies);
  if (starts.empty()) {
    out.insert(out.end(), data, data + size);
    return;
  }
  // Bytes before the first start code are kept unchanged.
  out.insert(out.end(), data, data + starts[0]);
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : size;
    // The low five bits of the header byte are the H.264 unit type; type 9 is dropped together
    // with everything up to the next start code.
    if (bodies[i] < size && (data[bodies[i]] & 0x1F) == 9) continue;
    out.insert(out.end(), data + starts[i], data + end);
  }
}

// This is libavformat's interrupt callback: a nonzero return makes a blocking open or read give
// up, so setting stop_ also ends a stalled connection.
int interrupted(void* flag) { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; }

}  // namespace

// The cut is the start of the first slice unit, types 1 to 5, where 5 is an IDR picture. Without a
// slice the cut stays at size, so all bytes are leading and picture is empty. leadingType is the
// first unit's type, which equals pictureType when the unit opens with its slice.
SplitUnit splitAccessUnit(const uint8_t* data, size_t size) {
  SplitUnit out;
  std::vector<size_t> bodies;
  std::vector<size_t> starts = startCodes(data, size, bodies);
  size_t cut = size;
  for (size_t i = 0; i < starts.size(); ++i) {
    const int type = bodies[i] < size ? data[bodies[i]] & 0x1F : 0;
    if (type >= 1 && type <= 5) {
      cut = starts[i];
      out.pictureType = type;
      break;
    }
  }
  if (starts.empty()) cut = 0;  // no start code: all of it is the picture
  out.leading.assign(data, data + cut);
  out.picture.assign(data + cut, data + size);
  if (!starts.empty() && bodies[0] < size) out.leadingType = data[bodies[0]] & 0x1F;
  return out;
}

// Reads the object type (5 bits), sampling-rate index (4 bits) and channel configuration (4 bits)
// from the first two config bytes. For example, 0x12 0x10 gives object type 2, rate index 4 and 2
// channels. An object type outside 1 to 4 or an index above 12 yields no header.
std::vector<uint8_t> adtsHeader(const uint8_t* config, size_t configSize, size_t payload) {
  if (!config || configSize < 2) return {};
  const int objectType = config[0] >> 3;
  const int rateIndex = ((config[0] & 0x07) << 1) | (config[1] >> 7);
  const int channels = (config[1] >> 3) & 0x0F;
  if (objectType < 1 || objectType > 4 || rateIndex > 12) return {};
  // The 13-bit frame length counts the 7 header bytes and is spread over bytes 3 to 5. A 100-byte
  // payload gives 107, stored as 0 in h[3]'s low bits, 13 in h[4] and 0x7F in h[5].
  const size_t length = payload + 7;
  std::vector<uint8_t> h(7);
  h[0] = 0xFF;
  h[1] = 0xF1;  // MPEG-4, no CRC
  // The object type is written minus one, as the ADTS profile field expects.
  h[2] = static_cast<uint8_t>(((objectType - 1) << 6) | (rateIndex << 2) | (channels >> 2));
  h[3] = static_cast<uint8_t>(((channels & 3) << 6) | (length >> 11));
  h[4] = static_cast<uint8_t>((length >> 3) & 0xFF);
  h[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1F);
  h[6] = 0xFC;
  return h;
}

CLiveStream::CLiveStream(LiveStreamSetup setup) : setup_(std::move(setup)) {}

CLiveStream::~CLiveStream() { stop(); }

// The thread captures this, so the object must outlive it; stop(), which the destructor also
// calls, joins it.
void CLiveStream::start() {
  thread_ = std::thread([this] { run(); });
}

// stop_ is set under sleepLock_ so that a thread between checking the predicate and waiting in
// sleepUnlessStopped cannot miss the notify. message and deliver run only on that thread, so after
// the join no callback follows.
void CLiveStream::stop() {
  {
    std::lock_guard guard(sleepLock_);
    stop_ = true;
  }
  sleepWake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Returns true when the full time passed and false as soon as stop() wakes it, since wait_for with
// a predicate returns the predicate's value.
bool CLiveStream::sleepUnlessStopped(int ms) {
  std::unique_lock guard(sleepLock_);
  return !sleepWake_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
}

// Drops the message once stop_ is set; the code is passed by address, which is valid only during
// the call.
void CLiveStream::message(int32_t code) {
  if (setup_.messages && !stop_) setup_.messages(&code, setup_.messagesUser);
}

// Fills one QvFrameRecord from the latest stream properties. sequence_ rises by one per delivered
// record, header included, and keeps counting across reconnections. The payload points into the
// caller's buffer, which is valid only during the callback.
void CLiveStream::deliver(uint32_t flags, uint8_t video, uint8_t audio, uint32_t stamp, const uint8_t* data,
                          size_t size, bool key) {
  if (!setup_.frames || stop_) return;
  QvFrameRecord r{};
  r.size = sizeof r;
  r.stream = setup_.streamNumber;
  r.sequence = sequence_++;
  r.flags = flags;
  r.keyFrame = key ? 1 : 0;
  r.videoCodec = video;
  r.audioCodec = audio;
  r.timeStamp = stamp;
  r.frameRate = frameRate_;
  r.width = width_;
  r.height = height_;
  r.channels = channels_;
  r.sampleRate = sampleRate_;
  r.payload = const_cast<uint8_t*>(data);
  r.payloadLength = static_cast<int32_t>(size);
  setup_.frames(static_cast<int32_t>(setup_.streamNumber), &r, setup_.framesUser);
}

// Every connection end that stop did not cause is reported as QV_MSG_STREAM_FAILED, even one that
// had delivered frames; without autoConnect the thread then ends.
void CLiveStream::run() {
  while (!stop_) {
    const bool delivered = readOnce();
    if (stop_) break;
    message(QV_MSG_STREAM_FAILED);
    (void)delivered;
    if (!setup_.autoConnect) break;
    // A stop during the wait ends the loop at once instead of after retryMs.
    if (!sleepUnlessStopped(setup_.retryMs)) break;
  }
}

bool CLiveStream::readOnce() {
  std::string error;
  // Each connection repeats the whole ONVIF lookup before opening RTSP.
  auto location = locateStream(setup_.deviceUrl, setup_.credentials, setup_.profileIndex, setup_.timeoutMs, error);
  if (!location) {
    trace("stream of " + setup_.deviceUrl + " not found: " + error);
    return false;
  }
  const std::string url = withCredentials(location->uri, setup_.credentials.user, setup_.credentials.password);
  AVFormatContext* format = avformat_alloc_context();
  if (!format) return false;
  // The callback is set before opening, so stop() can cut short a hanging connect as well as later
  // reads.
  format->interrupt_callback.callback = interrupted;
  format->interrupt_callback.opaque = &stop_;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "rtsp_transport", "tcp", 0);
  // The RTSP timeout option is in microseconds, so a timeoutMs of 5000 becomes 5000000.
  av_dict_set(&options, "timeout", std::to_string(static_cast<int64_t>(setup_.timeoutMs) * 1000).c_str(), 0);
  av_dict_set(&options, "analyzeduration", "1000000", 0);
  av_dict_set(&options, "fflags", "nobuffer", 0);
  // On failure avformat_open_input frees the context and nulls the pointer, which is why this path
  // returns without closing it.
  const int opened = avformat_open_input(&format, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) {
    trace("RTSP " + location->uri + " could not be opened");
    return false;
  }
  // Stays false unless a video stream of a known codec is found; if one is, the header alone makes
  // it true.
  bool delivered = false;
  if (avformat_find_stream_info(format, nullptr) >= 0) {
    const int videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audioIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVStream* videoStream = videoIndex >= 0 ? format->streams[videoIndex] : nullptr;
    AVStream* audioStream = audioIndex >= 0 ? format->streams[audioIndex] : nullptr;
    const uint8_t video = videoStream ? videoCodecOf(videoStream->codecpar->codec_id) : 0;
    const uint8_t audio = audioStream ? audioCodecOf(audioStream->codecpar->codec_id) : 0;
    if (video) {
      const AVRational rate = av_guess_frame_rate(format, videoStream, nullptr);
      // Rounded to the nearest whole rate: 30000/1001 gives (30000 + 500) / 1001 = 30.
      frameRate_ = rate.den > 0 ? static_cast<uint16_t>((rate.num + rate.den / 2) / rate.den) : 0;
      width_ = static_cast<uint16_t>(videoStream->codecpar->width);
      height_ = static_cast<uint16_t>(videoStream->codecpar->height);
    }
    if (audio) {
      channels_ = static_cast<uint16_t>(audioStream->codecpar->ch_layout.nb_channels);
      sampleRate_ = static_cast<uint32_t>(audioStream->codecpar->sample_rate);
    }
    if (video) {
      // The header record carries no payload, only codecs and stream properties, and precedes
      // every frame of the connection.
      deliver(QV_FRAME_KIND_HEADER, video, audio, 0, nullptr, 0);
      message(QV_MSG_STREAM_OK);
      delivered = true;
      AVPacket* packet = av_packet_alloc();
      int64_t origin = AV_NOPTS_VALUE;
      bool sentSets = false;
      std::vector<uint8_t> pendingUnit;
      int64_t pendingTs = AV_NOPTS_VALUE;
      uint32_t pendingStamp = 0;
      // For H.264, a key picture travels in its own record with key set. For H.265 the unit goes
      // whole; its type is read from the byte after a four-byte start code, and types 16 to 21
      // (random-access pictures) are marked key.
      auto deliverUnit = [&](const std::vector<uint8_t>& data, uint32_t at) {
        if (video == QV_STREAM_VIDEO_H264) {
          SplitUnit unit = splitAccessUnit(data.data(), data.size());
          if (unit.pictureType != 5) {
            // Only a key frame needs its picture apart (so that a receiver that waits for one
            // sees it by its first unit); any other unit goes on whole.
            const uint32_t type = unit.leading.empty() ? static_cast<uint32_t>(unit.pictureType)
                                                       : static_cast<uint32_t>(unit.leadingType);
            deliver(QV_FRAME_KIND_VIDEO | (type << QV_FRAME_SUBTYPE_SHIFT), video, audio, at, data.data(), data.size());
            return;
          }
          if (!unit.leading.empty())
            deliver(QV_FRAME_KIND_VIDEO | (static_cast<uint32_t>(unit.leadingType) << QV_FRAME_SUBTYPE_SHIFT), video,
                    audio, at, unit.leading.data(), unit.leading.size());
          if (!unit.picture.empty())
            deliver(QV_FRAME_KIND_VIDEO | (static_cast<uint32_t>(unit.pictureType) << QV_FRAME_SUBTYPE_SHIFT), video,
                    audio, at, unit.picture.data(), unit.picture.size(), unit.pictureType == 5);
        } else {
          const uint32_t type = data.size() > 4 ? (data[4] >> 1) & QV_FRAME_SUBTYPE_MASK : 0;
          deliver(QV_FRAME_KIND_VIDEO | (type << QV_FRAME_SUBTYPE_SHIFT), video, audio, at, data.data(), data.size(),
                  type >= 16 && type <= 21);
        }
      };
      while (packet && !stop_ && av_read_frame(format, packet) >= 0) {
        AVStream* s = format->streams[packet->stream_index];
        // pts is preferred and dts is used when pts is missing; a packet with neither counts as
        // time 0.
        const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        int64_t ms = ts == AV_NOPTS_VALUE ? 0 : av_rescale_q(ts, s->time_base, AVRational{1, 1000});
        // The first packet of either stream sets the origin, so stamps start at 0. With time base
        // 1/90000, a first pts of 90000 gives an origin of 1000 ms, and a later pts of 93000 gives
        // stamp 33.
        if (origin == AV_NOPTS_VALUE) origin = ms;
        const uint32_t stamp = static_cast<uint32_t>(ms - origin);
        if (packet->stream_index == videoIndex) {
          // RTP brings a picture as several packets (one per unit or slice) with one time: they
          // are gathered into the access unit, handed on when the next one begins.
          if (!pendingUnit.empty() && ts != pendingTs) {
            deliverUnit(pendingUnit, pendingStamp);
            pendingUnit.clear();
          }
          // The unit's time is fixed when the unit starts. The first unit of a connection also
          // gets the H.264 extradata put in front, and sentSets is set even when there is none, so
          // this is done at most once.
          if (pendingUnit.empty()) {
            pendingTs = ts;
            pendingStamp = stamp;
            if (!sentSets && video == QV_STREAM_VIDEO_H264 && s->codecpar->extradata_size > 0)
              pendingUnit.assign(s->codecpar->extradata, s->codecpar->extradata + s->codecpar->extradata_size);
            sentSets = true;
          }
          appendWithoutDelimiters(pendingUnit, packet->data, static_cast<size_t>(packet->size));
        } else if (packet->stream_index == audioIndex && audio) {
          // Each AAC packet gets its own ADTS header, and a packet is dropped when the config
          // cannot be read.
          if (audio == QV_STREAM_AUDIO_AAC) {
            std::vector<uint8_t> frame =
                adtsHeader(s->codecpar->extradata, static_cast<size_t>(std::max(0, s->codecpar->extradata_size)),
                           static_cast<size_t>(packet->size));
            if (!frame.empty()) {
              frame.insert(frame.end(), packet->data, packet->data + packet->size);
              deliver(QV_FRAME_KIND_AUDIO, video, audio, stamp, frame.data(), frame.size());
            }
          } else {
            deliver(QV_FRAME_KIND_AUDIO, video, audio, stamp, packet->data, static_cast<size_t>(packet->size));
          }
        }
        // Releases the packet's data before av_read_frame fills the packet again.
        av_packet_unref(packet);
      }
      av_packet_free(&packet);
    }
  }
  // Also reached when stream info or codecs are unusable, so every opened input is closed.
  avformat_close_input(&format);
  return delivered;
}

}  // namespace miravon
