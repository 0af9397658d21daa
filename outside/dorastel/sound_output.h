#pragma once
// The sound of one port: audio frames decoded with libavcodec (AAC in ADTS, G.711), converted
// with libswresample and queued to an SDL audio device.
#include <cstddef>
#include <cstdint>

struct AVCodecContext;
struct SwrContext;
struct AVFrame;
struct AVPacket;

namespace dorastel {

class CSoundOutput {
 public:
  CSoundOutput() = default;
  ~CSoundOutput();
  CSoundOutput(const CSoundOutput&) = delete;
  CSoundOutput& operator=(const CSoundOutput&) = delete;

  // Opens the decoder for `audioCodec` (1 AAC, 2 mu-law, 3 A-law) and the audio device.
  bool open(int audioCodec);
  void close();
  bool isOpen() const { return device_ != 0; }
  // One audio frame; false when it could not be decoded.
  bool play(const uint8_t* data, size_t size);
  // Samples decoded so far (for tests).
  int64_t samplesPlayed() const { return samples_; }

 private:
  void queue(const AVFrame& frame);

  AVCodecContext* decoder_ = nullptr;
  SwrContext* resampler_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  uint32_t device_ = 0;
  int deviceRate_ = 48000;
  int deviceChannels_ = 2;
  int64_t samples_ = 0;
};

}  // namespace dorastel
