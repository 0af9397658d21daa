#pragma once
// CPlayer: one Dorastel port. Frames wait in the frame cache until the port's decoding thread
// takes them: video is decoded with libavcodec and handed to the video output, copied into the
// running recordings, and audio goes to the sound output while sound is open.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "outside/dorastel/sound_output.h"
#include "outside/dorastel/stream_recorder.h"
#include "pellora/outside/dorastel.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace dorastel {

inline constexpr int kDefaultFrameCache = 25;
inline constexpr int kMaxFrameCache = 500;

class CPlayer {
 public:
  CPlayer(int32_t port, const QV_FRAME_INFO& header);
  ~CPlayer();
  CPlayer(const CPlayer&) = delete;
  CPlayer& operator=(const CPlayer&) = delete;

  // Opens the decoder and starts the decoding thread; false for a codec it cannot decode.
  bool start();
  // Ends the thread, the window, the recordings and the sound; no callback follows.
  void close();

  int32_t play(void* window);
  int32_t input(const uint8_t* data, int32_t length, const QV_FRAME_INFO& info);
  void setFrameCache(int frames);
  void setMessageCallback(QV_MessageCallback callback, void* user);
  void setDrawCallback(QV_DrawCallback callback, void* user);
  void setDecodeCallback(QV_DecodeCallback callback, void* user);
  int32_t refresh();
  int32_t snapshot(const std::string& path, int32_t format);
  int32_t startRecord(const std::string& path, int32_t container, int32_t frameRate);
  // slot 0: the main recording, 1: the other one.
  int32_t stopRecord(int slot);
  void pictureSize(int32_t& width, int32_t& height);
  void showRect(const QV_RECT* rect);
  int32_t openSound();
  int32_t closeSound();

 private:
  struct Frame {
    QV_FRAME_INFO info;
    std::vector<uint8_t> data;
  };
  void run();
  void handleVideo(Frame& frame);
  void decode(const std::vector<uint8_t>& unit, uint32_t timeStamp);
  void picture(AVFrame* frame);
  void record(const std::vector<uint8_t>& unit, uint32_t timeStamp, bool keyFrame);
  void notify(int32_t message, int32_t parameter);

  const int32_t port_;
  const QV_FRAME_INFO header_;
  // Frame cache.
  std::mutex cacheLock_;
  std::condition_variable cacheWake_;
  std::deque<Frame> cache_;
  size_t cacheLimit_ = kDefaultFrameCache;
  bool stop_ = false;
  std::thread thread_;
  // Decoding thread's own.
  AVCodecContext* decoder_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  std::vector<uint8_t> leading_;        // units that came before the picture of an access unit
  std::vector<uint8_t> parameterSets_;  // the last SPS and PPS seen
  bool firstPicture_ = true;
  bool sawKeyFrame_ = false;
  // Shared with the callers.
  std::mutex callbackLock_;
  QV_MessageCallback message_ = nullptr;
  void* messageUser_ = nullptr;
  QV_DecodeCallback decodeCallback_ = nullptr;
  void* decodeUser_ = nullptr;
  std::mutex pictureLock_;
  AVFrame* lastPicture_ = nullptr;
  int32_t width_ = 0, height_ = 0;
  std::mutex recordLock_;
  std::array<std::unique_ptr<CStreamRecorder>, 2> recorders_;
  std::mutex soundLock_;
  CSoundOutput sound_;
  std::atomic<bool> soundOpen_{false};
  std::atomic<bool> shown_{false};
  bool closed_ = false;
};

}  // namespace dorastel
