/*
 * Copies already-encoded video into an MP4 or Matroska file with libavformat. open creates the
 * output file at once, and writeVideo holds back the container header until the first usable key
 * frame. After that, each access unit is written as one packet, timed in milliseconds from that
 * first frame. A failure sets failed_, after which every writeVideo returns Failed. close writes
 * the trailer only if the header was written, then closes and frees the file.
 */
#include "outside/dorastel/stream_recorder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace dorastel {

CStreamRecorder::~CStreamRecorder() { close(); }

bool CStreamRecorder::open(const std::string& path, int container, int videoCodec, int frameRate) {
  close();
  videoCodec_ = videoCodec;
  frameRate_ = frameRate;
  const char* format = container == 1 ? "matroska" : "mp4";
  if (avformat_alloc_output_context2(&format_, nullptr, format, path.c_str()) < 0 || !format_) return false;
  if (avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
    avformat_free_context(format_);
    format_ = nullptr;
    return false;
  }
  started_ = false;
  failed_ = false;
  lastPts_ = -1;
  return true;
}

bool CStreamRecorder::writeHeader(int width, int height, const std::vector<uint8_t>& parameterSets) {
  AVStream* stream = avformat_new_stream(format_, nullptr);
  if (!stream) return false;
  AVCodecParameters* p = stream->codecpar;
  p->codec_type = AVMEDIA_TYPE_VIDEO;
  // 98 selects H.265; any other value is written as H.264.
  p->codec_id = videoCodec_ == 98 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
  p->width = width;
  p->height = height;
  if (!parameterSets.empty()) {
    // The parameter sets become the stream's extradata, followed by the zeroed padding libavcodec
    // requires.
    p->extradata = static_cast<uint8_t*>(av_mallocz(parameterSets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!p->extradata) return false;
    std::memcpy(p->extradata, parameterSets.data(), parameterSets.size());
    p->extradata_size = static_cast<int>(parameterSets.size());
  }
  // The muxer may choose another time base in avformat_write_header, which is why writeVideo
  // rescales from milliseconds.
  stream->time_base = AVRational{1, 1000};
  if (frameRate_ > 0) stream->avg_frame_rate = AVRational{frameRate_, 1};
  return avformat_write_header(format_, nullptr) >= 0;
}

CStreamRecorder::Written CStreamRecorder::writeVideo(const uint8_t* data, size_t size, uint32_t timeStamp,
                                                     bool keyFrame, int width, int height,
                                                     const std::vector<uint8_t>& parameterSets) {
  if (!format_ || failed_) return Written::Failed;
  Written result = Written::More;
  if (!started_) {
    // Before the header, units are skipped until a key frame with a known size arrives; for 96 the
    // parameter sets must be known as well.
    if (!keyFrame || width <= 0 || height <= 0 || (videoCodec_ == 96 && parameterSets.empty())) return Written::Waiting;
    if (!writeHeader(width, height, parameterSets)) {
      failed_ = true;
      return Written::Failed;
    }
    started_ = true;
    firstStamp_ = timeStamp;
    result = Written::First;
  }
  AVPacket* packet = av_packet_alloc();
  if (!packet || av_new_packet(packet, static_cast<int>(size)) < 0) {
    av_packet_free(&packet);
    failed_ = true;
    return Written::Failed;
  }
  std::memcpy(packet->data, data, size);
  AVStream* stream = format_->streams[0];
  // Unsigned subtraction survives wrap-around: a first stamp of 4294967000 and a stamp of 200 give
  // 496 ms.
  int64_t pts = static_cast<int64_t>(static_cast<uint32_t>(timeStamp - firstStamp_));
  // Example: stamps 0, 40, 40 become 0, 40, 41.
  if (pts <= lastPts_) pts = lastPts_ + 1;  // the container needs rising times
  lastPts_ = pts;
  packet->pts = packet->dts = av_rescale_q(pts, AVRational{1, 1000}, stream->time_base);
  packet->stream_index = 0;
  if (keyFrame) packet->flags |= AV_PKT_FLAG_KEY;
  const int written = av_interleaved_write_frame(format_, packet);
  av_packet_free(&packet);
  if (written < 0) {
    failed_ = true;
    return Written::Failed;
  }
  return result;
}

void CStreamRecorder::close() {
  if (!format_) return;
  if (started_) av_write_trailer(format_);
  avio_closep(&format_->pb);
  avformat_free_context(format_);
  format_ = nullptr;
  started_ = false;
}

}  // namespace dorastel
