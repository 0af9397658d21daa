// Live view and its controls.
#include <mutex>

#include "pellora/client.h"
#include "pellora/display.h"
#include "pellora/dorastel_calls.h"
#include "pellora/pellora.h"
#include "pellora/pellora_state.h"

namespace {

using pellora::CDisplay;
using pellora::ChannelRef;
using pellora::dorastel;

// The display of a looked-up channel, or nullptr.
CDisplay* displayOf(const ChannelRef& ref) { return ref.session->displayOf(ref.channel); }

}  // namespace

extern "C" {

PELLORA_API int32_t ZT_NET_ClientStart(int32_t sessionHandle, const ZT_NET_CLIENTINFO* info,
                                       ZT_NET_DataCallback callback) {
  if (!info) return 0;
  try {
    // Start and stop hold the global lock, which tearDown also takes, so a logout cannot free the
    // session while its live view changes.
    std::lock_guard guard(pellora::globalLock());
    pellora::CClient* session = pellora::findSession(sessionHandle);
    if (!session) return 0;
    session->startLive(*info, callback);
    // The returned channel handle is built from the session number and channel 0.
    return pellora::makeChannelHandle(session->sessionNumber(), 0);
  } catch (...) {
    return 0;
  }
}

PELLORA_API int32_t ZT_NET_ClientStop(int32_t channelHandle) {
  try {
    std::lock_guard guard(pellora::globalLock());
    auto ref = pellora::findChannel(channelHandle);
    if (!ref) return 0;
    ref->session->stopLive(static_cast<int16_t>(ref->channel));
    return 1;
  } catch (...) {
    return 0;
  }
}

PELLORA_API int32_t ZT_NET_ClientSetWnd(int32_t channelHandle, void* window) {
  // The handle -1 is accepted and does nothing, and the call still reports success.
  if (channelHandle == -1) return 1;
  auto ref = pellora::findChannel(channelHandle);
  if (!ref) return 0;
  // The window -1 is no window: nothing is stored.
  if (window != reinterpret_cast<void*>(static_cast<intptr_t>(-1)))
    ref->session->setWindow(static_cast<int16_t>(ref->channel), window);
  return 1;
}

PELLORA_API int32_t ZT_NET_ClientRefreshWnd(int32_t channelHandle) {
  auto ref = pellora::findChannel(channelHandle);
  if (!ref) return 0;
  CDisplay* display = displayOf(*ref);
  // A channel without a display counts as refreshed. Otherwise the player's 0 becomes 1 and any
  // other result becomes 0.
  if (!display) return 1;
  return dorastel().refresh(display->port()) == 0 ? 1 : 0;
}

PELLORA_API int32_t ZT_NET_ClientCapturePicture(int32_t channelHandle, const char* path, int32_t format) {
  auto ref = pellora::findChannel(channelHandle);
  if (!ref) return 0;
  ref->session->capturePicture(static_cast<int16_t>(ref->channel), path, format);
  // Any known channel gets 1; the capture's own result is not passed on.
  return 1;
}

PELLORA_API int32_t ZT_NET_ClientStartRecord(int32_t channelHandle, const char* path, int32_t format) {
  auto ref = pellora::findChannel(channelHandle);
  if (!ref) return 0;
  if (!path) return 0;
  const int32_t r = ref->session->startRecord(static_cast<int16_t>(ref->channel), path, format, true);
  // Negative startRecord results become 1 and other values pass through. This export and the
  // _Another one differ only in the last startRecord argument.
  return r < 0 ? 1 : r;
}

PELLORA_API int32_t ZT_NET_ClientStopRecord(int32_t channelHandle) {
  auto ref = pellora::findChannel(channelHandle);
  if (!ref) return 0;
  // Without a display this stop still reports 1, while the _Another stop reports 0 in that case.
  if (CDisplay* display = displayOf(*ref)) dorastel().stopRecord(display->port());
  return 1;
}

PELLORA_API int32_t ZT_NET_ClientStartRecord_Another(int32_t channelHandle, const char* path, int32_t format) {
  auto ref = pellora::findChannel(channelHandle);
  if (!ref) return 0;
  if (!path) return 0;
  const int32_t r = ref->session->startRecord(static_cast<int16_t>(ref->channel), path, format, false);
  return r < 0 ? 1 : r;
}

PELLORA_API int32_t ZT_NET_ClientStopRecord_Another(int32_t channelHandle) {
  auto ref = pellora::findChannel(channelHandle);
  if (!ref) return 0;
  CDisplay* display = displayOf(*ref);
  if (!display) return 0;
  dorastel().stopRecordAnother(display->port());
  return 1;
}

PELLORA_API void ZT_NET_SetDrawCallback(int32_t channelHandle, ZT_NET_DrawCallback callback) {
  if (auto ref = pellora::findChannel(channelHandle))
    ref->session->setDrawCallback(static_cast<int16_t>(ref->channel), callback);
}

PELLORA_API void ZT_NET_SetDecodeCallBack(int32_t channelHandle, ZT_NET_DecodeCallback callback) {
  if (auto ref = pellora::findChannel(channelHandle))
    ref->session->setDecodeCallback(static_cast<int16_t>(ref->channel), callback);
}

PELLORA_API int32_t ZT_NET_GetBitStreamInfo(int32_t channelHandle, int32_t* bitRate, int32_t* frameRate, int32_t* width,
                                            int32_t* height) {
  auto ref = pellora::findChannel(channelHandle);
  if (!ref) return 0;
  CDisplay* display = displayOf(*ref);
  if (!display) return 0;
  // The rates stay 0 until the second complete statistics window of the display thread has ended.
  if (bitRate) *bitRate = display->bitRate();
  if (frameRate) *frameRate = display->frameRate();
  // Width and height are filled only when both pointers are given. The player's result is ignored,
  // and before the first picture it reports 0 x 0.
  if (width && height) dorastel().getPictureSize(display->port(), width, height);
  return 1;
}

PELLORA_API void ZT_NET_ShowRect(int32_t channelHandle, const ZT_NET_RECT* rect) {
  auto ref = pellora::findChannel(channelHandle);
  if (!ref) return;
  // ZT_NET_RECT is reinterpreted as QV_RECT, so both must have the same layout of four int32
  // edges. A null rect shows the whole picture.
  if (CDisplay* display = displayOf(*ref)) dorastel().showRect(display->port(), reinterpret_cast<const QV_RECT*>(rect));
}

PELLORA_API int32_t ZT_NET_ClientPlayAudio(int32_t channelHandle) {
  auto ref = pellora::findChannel(channelHandle);
  if (!ref) return 0;
  CDisplay* display = displayOf(*ref);
  if (!display) return 0;
  // The flag is set before sound opens, so Repetition passes audio frames to both the player and
  // the callback. ZT_NET_ClientStopAudio clears it, after which audio frames reach neither.
  display->setAudioOn(true);
  dorastel().openSound(display->port());
  return 1;
}

PELLORA_API int32_t ZT_NET_ClientStopAudio(int32_t channelHandle) {
  auto ref = pellora::findChannel(channelHandle);
  if (!ref) return 0;
  CDisplay* display = displayOf(*ref);
  if (!display) return 0;
  display->setAudioOn(false);
  dorastel().closeSound(display->port());
  return 1;
}

}  // extern "C"
