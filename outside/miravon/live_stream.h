#pragma once
// One live stream of a device: finds its RTSP address over ONVIF, reads it over TCP with
// libavformat on a thread of its own and hands each frame on as a QvFrameRecord. Reconnects when
// asked to.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outside/miravon/device_queries.h"
#include "pellora/outside/miravon.h"

struct AVFormatContext;
struct AVPacket;

namespace miravon {

struct LiveStreamSetup {
  std::string deviceUrl;
  Credentials credentials;
  int profileIndex = 0;
  bool autoConnect = false;
  int timeoutMs = 5000;
  int retryMs = 2000;
  uint32_t streamNumber = 0;
  QvRealplayCallback frames = nullptr;
  void* framesUser = nullptr;
  QvMessageCallback messages = nullptr;
  void* messagesUser = nullptr;
};

// Splits an H.264 access unit (Annex B) into the units before its first picture and the rest;
// either may be empty.
struct SplitUnit {
  std::vector<uint8_t> leading;
  int leadingType = 0;
  std::vector<uint8_t> picture;
  int pictureType = 0;
};
SplitUnit splitAccessUnit(const uint8_t* data, size_t size);

// An ADTS header for one AAC frame of `payload` bytes, from the stream's AudioSpecificConfig;
// empty when the configuration cannot be read.
std::vector<uint8_t> adtsHeader(const uint8_t* config, size_t configSize, size_t payload);

class CLiveStream {
 public:
  explicit CLiveStream(LiveStreamSetup setup);
  ~CLiveStream();
  CLiveStream(const CLiveStream&) = delete;
  CLiveStream& operator=(const CLiveStream&) = delete;

  void start();
  // Ends the thread; no callback follows once this returns.
  void stop();

 private:
  void run();
  // Reads one connection until it ends; true when it delivered at least the header.
  bool readOnce();
  void message(int32_t code);
  void deliver(uint32_t flags, uint8_t video, uint8_t audio, uint32_t stamp, const uint8_t* data, size_t size,
               bool key = false);
  bool sleepUnlessStopped(int ms);

  LiveStreamSetup setup_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex sleepLock_;
  std::condition_variable sleepWake_;
  uint32_t sequence_ = 0;
  uint16_t frameRate_ = 0;
  uint16_t width_ = 0, height_ = 0;
  uint16_t channels_ = 0;
  uint32_t sampleRate_ = 0;
};

}  // namespace miravon
