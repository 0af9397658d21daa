/*
 * Decodes one port's audio and plays it on an SDL device. open sets up a libavcodec decoder and
 * asks SDL for 48 kHz stereo signed 16-bit sound, accepting another rate or channel count if the
 * device offers one. play feeds each frame to the decoder. queue converts each decoded frame with
 * a resampler built from the first frame's layout, format and rate, then queues it unless too much
 * sound is already waiting. close frees the device and all codec state; open and the destructor
 * both call it.
 */
#include "outside/dorastel/sound_output.h"

#include <SDL.h>

#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace dorastel {

namespace {

// More than this much sound waiting in the device means we fell behind: drop instead of adding
// delay.
constexpr double kMaxQueuedSeconds = 0.5;

bool audioSubsystem() {
  static std::once_flag once;
  static bool ok = false;
  // SDL audio is started only once per process, and its result is kept for every later open; a
  // failure is not retried.
  std::call_once(once, [] { ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; });
  return ok;
}

// Any number other than 1, 2 or 3 gives AV_CODEC_ID_NONE, for which open fails.
AVCodecID codecOf(int audioCodec) {
  switch (audioCodec) {
    case 1:
      return AV_CODEC_ID_AAC;
    case 2:
      return AV_CODEC_ID_PCM_MULAW;
    case 3:
      return AV_CODEC_ID_PCM_ALAW;
    default:
      return AV_CODEC_ID_NONE;
  }
}

}  // namespace

CSoundOutput::~CSoundOutput() { close(); }

bool CSoundOutput::open(int audioCodec) {
  close();
  const AVCodec* codec = avcodec_find_decoder(codecOf(audioCodec));
  if (!codec || !audioSubsystem()) return false;
  decoder_ = avcodec_alloc_context3(codec);
  if (!decoder_) return false;
  // G.711 carries no rate or channel count of its own, so 8 kHz mono is set before avcodec_open2.
  if (audioCodec == 2 || audioCodec == 3) {
    decoder_->sample_rate = 8000;
    av_channel_layout_default(&decoder_->ch_layout, 1);
  }
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  if (avcodec_open2(decoder_, codec, nullptr) < 0 || !packet_ || !frame_) {
    close();
    return false;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  // have receives what the device really uses; the two flags let SDL choose another rate or
  // channel count, and the resampler converts to that.
  device_ =
      SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (device_ == 0) {
    close();
    return false;
  }
  deviceRate_ = have.freq;
  deviceChannels_ = have.channels;
  // Unpausing starts playback, so queued sound plays as soon as it arrives.
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void CSoundOutput::close() {
  if (device_) SDL_CloseAudioDevice(device_);
  device_ = 0;
  swr_free(&resampler_);
  avcodec_free_context(&decoder_);
  av_packet_free(&packet_);
  av_frame_free(&frame_);
}

void CSoundOutput::queue(const AVFrame& frame) {
  if (!resampler_) {
    AVChannelLayout out{};
    av_channel_layout_default(&out, deviceChannels_);
    AVChannelLayout in{};
    av_channel_layout_copy(&in, &frame.ch_layout);
    const int set = swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_S16, deviceRate_, &in,
                                        static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    // A failed setup frees the resampler, so the next frame tries again.
    if (set < 0 || swr_init(resampler_) < 0) {
      swr_free(&resampler_);
      return;
    }
  }
  // This is an upper bound on the output for this input plus what the resampler still holds; the
  // buffer is that many samples times the channel count.
  const int most = swr_get_out_samples(resampler_, frame.nb_samples);
  if (most <= 0) return;
  std::vector<int16_t> out(static_cast<size_t>(most) * static_cast<size_t>(deviceChannels_));
  uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};
  const int got =
      swr_convert(resampler_, outPlanes, most, const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
  if (got <= 0) return;
  // samples_ counts converted samples, including those then dropped below.
  samples_ += got;
  const uint32_t bytes = static_cast<uint32_t>(got) * static_cast<uint32_t>(deviceChannels_) * sizeof(int16_t);
  // Queued seconds = bytes / (rate x channels x 2). At 48000 Hz stereo, 96000 queued bytes are 0.5
  // s, which is not below the limit, so the frame is dropped.
  const double queued = static_cast<double>(SDL_GetQueuedAudioSize(device_)) /
                        (static_cast<double>(deviceRate_) * deviceChannels_ * sizeof(int16_t));
  if (queued < kMaxQueuedSeconds) SDL_QueueAudio(device_, out.data(), bytes);
}

bool CSoundOutput::play(const uint8_t* data, size_t size) {
  if (!decoder_ || !data || size == 0) return false;
  if (av_new_packet(packet_, static_cast<int>(size)) < 0) return false;
  std::memcpy(packet_->data, data, size);
  const int sent = avcodec_send_packet(decoder_, packet_);
  av_packet_unref(packet_);
  if (sent < 0) return false;
  while (avcodec_receive_frame(decoder_, frame_) == 0) {
    queue(*frame_);
    av_frame_unref(frame_);
  }
  return true;
}

}  // namespace dorastel
