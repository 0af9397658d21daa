#pragma once
// CClient: one device session. Its own thread logs in (retrying as the login timing allows) and
// later serves live-view open requests; its events reach the caller's MessageCallback.
#include <array>
#include <atomic>
#include <cstdint>

#include "pellora/i_access_event.h"
#include "pellora/outside/miravon.h"
#include "pellora/outside/skeinery.h"
#include "pellora/pellora.h"
#include "pellora/pellora_state.h"

namespace pellora {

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
  // Stops the thread (waiting for it), stops logging in and disconnects from the device.
  void shutDown();

  bool loggingIn() const { return loggingIn_; }
  QvDeviceDescriptor* device() { return &device_; }
  QvLiveViewDescriptor* liveView() { return &liveView_; }
  const QvDeviceParams& deviceParams() const { return deviceParams_; }
  // The record of a channel (filled when live view is opened on it), whose callback receives
  // the channel's events.
  void setChannelRecord(int channel, const ZT_NET_CLIENTINFO& record);

  int32_t ProcessData(int16_t channel, const void* frame) override;
  int32_t MessageNotify(int32_t event, int16_t channel, intptr_t parameter) override;

 protected:
  void Repetition() override;
  // Whether a channel shows its video in a display (live view); none before live view exists.
  virtual bool hasDisplay(int16_t channel) const;

 private:
  void LoginAccess();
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
};

}  // namespace pellora
