#pragma once
// CClient: one device session. Its own thread logs in (retrying as the login timing allows) and
// later serves live-view open requests; its events reach the caller's MessageCallback.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "pellora/data_queue.h"
#include "pellora/i_access_event.h"
#include "pellora/outside/dorastel.h"
#include "pellora/outside/miravon.h"
#include "pellora/outside/skeinery.h"
#include "pellora/pellora.h"
#include "pellora/pellora_state.h"

namespace pellora {

class CDisplay;

// What a session keeps per channel for live view. The display and the queue are created on the
// network thread that brings the stream header and destroyed by ZT_NET_ClientStop; the rest
// belongs to the channel and survives a stop.
struct LiveChannel {
  std::atomic<CDataQueue*> queue{nullptr};
  std::atomic<CDisplay*> display{nullptr};
  ZT_NET_DataCallback dataCallback = nullptr;
  void* dataUser = nullptr;
  ZT_NET_DrawCallback drawCallback = nullptr;
  ZT_NET_DecodeCallback decodeCallback = nullptr;
  void* window = nullptr;
  // A record request made while the channel had no display; applied to each new display.
  bool recordPending = false;
  std::string recordPath;
  int32_t recordParameter = 0;
};

// Session events raised inside Pellora (MessageNotify's event numbers).
enum SessionEvent : int32_t {
  kEventSignalling = 0,
  kEventLoginOk = 2,
  kEventLoginFailed = 3,
  kEventStreamOk = 4,
  kEventStreamFailed = 5,
};

class CClient : public IAccessEvent, public Skein::CThread {
 public:
  // Copies the login record and prepares the device descriptor from it; the first login attempt
  // is due at once.
  CClient(int16_t sessionNumber, const ZT_NET_CLIENTINFO& login);
  ~CClient() override;
  CClient(const CClient&) = delete;
  CClient& operator=(const CClient&) = delete;

  int16_t sessionNumber() const { return sessionNumber_; }
  // Set once the table entry is taken, before start().
  void setSessionNumber(int16_t number) { sessionNumber_ = number; }
  // Starts the session thread; false if it cannot run.
  bool start();
  // Stops the thread (waiting for it), stops logging in, closes any live view left open and
  // disconnects from the device.
  void shutDown();

  bool loggingIn() const { return loggingIn_; }
  QvDeviceDescriptor* device() { return &device_; }
  QvLiveViewDescriptor* liveView() { return &liveView_; }
  const QvDeviceParams& deviceParams() const { return deviceParams_; }
  // The record of a channel (filled when live view is opened on it), whose callback receives
  // the channel's events.
  void setChannelRecord(int channel, const ZT_NET_CLIENTINFO& record);

  int32_t ProcessData(int16_t channel, const uint8_t* data, int32_t length, const QV_FRAME_INFO* info) override;
  int32_t MessageNotify(int32_t event, int16_t channel, intptr_t parameter) override;

  // Live view (client_live.cpp). Called under the global lock.
  // ZT_NET_ClientStart's work on channel 0: takes the record and the callback and asks the
  // session thread to open the stream.
  void startLive(const ZT_NET_CLIENTINFO& record, ZT_NET_DataCallback callback);
  // ZT_NET_ClientStop's work: closes the stream and removes the channel's display and queue.
  void stopLive(int16_t channel);
  // The frames of Miravon's live stream (channel 0) and its messages.
  static int32_t RealplayCallback(int32_t ignored, QvFrameRecord* frame, void* session);
  static int32_t StreamMessage(int32_t* code, void* session);
  LiveChannel& live(int channel) { return live_[static_cast<size_t>(channel)]; }
  CDisplay* displayOf(int channel) const { return live_[static_cast<size_t>(channel)].display.load(); }
  bool openRequested() const { return openRequest_; }

  // Live-view controls (client_controls.cpp); used without the global lock.
  void setWindow(int16_t channel, void* window);
  void capturePicture(int16_t channel, const char* path, int32_t format);
  // Returns the export's result with a display, or -1 when the channel has none.
  int32_t startRecord(int16_t channel, const char* path, int32_t format, bool keepWithoutDisplay);
  void setDrawCallback(int16_t channel, ZT_NET_DrawCallback callback);
  void setDecodeCallback(int16_t channel, ZT_NET_DecodeCallback callback);
  void* userData() const { return login_.userData; }

 protected:
  void Repetition() override;
  // Whether a channel shows its video in a display (live view); none before live view exists.
  virtual bool hasDisplay(int16_t channel) const;

 private:
  void LoginAccess();
  void openLiveView();
  // Creates the channel's queue and display for the stream `header` describes; 0 or -1.
  int32_t createDecoder(const QV_FRAME_INFO* header, int16_t channel);
  void destroyDisplay(int16_t channel);
  void notifySession(int32_t code);
  void notifyChannel(int16_t channel, int32_t code, intptr_t parameter);

  int16_t sessionNumber_;
  ZT_NET_CLIENTINFO login_{};
  int32_t lastAttempt_ = 0;  // seconds since 1970
  int32_t failedAttempts_ = 0;
  std::array<ZT_NET_CLIENTINFO, kMaxChannel + 1> channels_{};
  std::atomic<bool> loggingIn_{false};
  std::atomic<bool> openRequest_{false};
  QvDeviceParams deviceParams_{};
  QvDeviceDescriptor device_{};
  std::array<uint8_t, QV_LIVE_VIEW_BLOCK_SIZE> liveViewBlock_{};
  QvLiveViewDescriptor liveView_{};
  std::array<LiveChannel, kMaxChannel + 1> live_{};
  // Guards the creation and removal of displays and the channel values the exports change.
  std::recursive_mutex channelLock_;
  char lastSnapshotPath_[260] = {};
};

}  // namespace pellora
