#pragma once
// CDisplay: one live channel's display thread. It takes the channel's frames out of its queue,
// feeds them to the Dorastel player, measures frame rate and bit rate over 3-second windows,
// starts a deferred recording once a rate is known, and hands every frame to the caller's
// DataCallback.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "pellora/data_queue.h"
#include "pellora/outside/dorastel.h"
#include "pellora/outside/skeinery.h"
#include "pellora/pellora.h"

namespace pellora {

class CClient;

inline constexpr int64_t kStatisticsWindowMs = 3000;
inline constexpr int kPlayerFrameCache = 10;

// The millisecond clock of the statistics windows. Tests replace it (nullptr restores the
// steady clock).
using DisplayClock = int64_t (*)();
void setDisplayClock(DisplayClock clock);
int64_t displayNow();

class CDisplay : public Skein::CThread {
 public:
  CDisplay(CClient* session, int16_t channel, ZT_NET_DataCallback callback, void* user, CDataQueue* queue,
           const QV_FRAME_INFO& header);
  ~CDisplay() override;
  CDisplay(const CDisplay&) = delete;
  CDisplay& operator=(const CDisplay&) = delete;

  // Remembers the window and opens / points the player at it; -1 on failure (also for the
  // window -1), 0 on success.
  int32_t setVideoHwnd(void* window);
  // Registers the player message callback, marks the header pending and starts the thread.
  bool startThread();
  // Stops the thread (waiting for it) and closes the player: no callback follows.
  void stop();

  int16_t channel() const { return channel_; }
  int32_t port() const { return port_.load(); }
  void* window() const { return window_; }
  int32_t frameRate() const { return frameRate_.load(); }
  int32_t bitRate() const { return bitRate_.load(); }
  bool audioOn() const { return audioOn_.load(); }
  void setAudioOn(bool on) { audioOn_ = on; }
  bool threadRunning() const { return threadRunning_.load(); }

  void setPendingRecording(const std::string& path, int32_t parameter);
  bool recordingPending() const;

  // Player messages of this display's port, turned into session events.
  static void playerMessage(int32_t port, int32_t message, int32_t parameter, void* display);

 protected:
  void Repetition() override;

 private:
  void countVideo(const FrameNode& node);
  void deliver(const uint8_t* data, int32_t length, const QV_FRAME_INFO& info);

  int16_t channel_ = -1;
  CClient* session_;
  void* window_ = nullptr;
  std::atomic<int32_t> port_{0};
  std::atomic<bool> audioOn_{false};
  std::atomic<bool> threadRunning_{false};
  ZT_NET_DataCallback callback_;
  void* user_;
  QV_FRAME_INFO header_{};
  bool headerPending_ = false;
  // Statistics (display thread only, but the two rates are read by the exports).
  int64_t windowStart_ = 0;
  uint64_t frameCount_ = 0;
  int64_t volume128_ = 0;  // bytes / 128
  std::atomic<int32_t> frameRate_{0};
  std::atomic<int32_t> bitRate_{0};  // Kibit/s
  bool statisticsReady_ = false;
  // A recording asked for before the frame rate was known.
  mutable std::mutex recordLock_;
  bool recordPending_ = false;
  std::string recordPath_;
  int32_t recordParameter_ = 0;
  CDataQueue* queue_;
};

}  // namespace pellora
