// The controls of a running live-view channel: window, snapshots, recordings and the player's
// hooks. The exports look the session up; these work on the channel's display.
#include <cstring>

#include "pellora/client.h"
#include "pellora/display.h"
#include "pellora/dorastel_calls.h"
#include "pellora/path_directories.h"

namespace pellora {

void CClient::setWindow(int16_t channel, void* window) {
  // The lock keeps a display from being created or destroyed between the load and the call. The
  // window is stored so that a display created later takes it through createDecoder.
  std::lock_guard guard(channelLock_);
  LiveChannel& ch = live(channel);
  ch.window = window;
  if (CDisplay* display = ch.display.load()) display->setVideoHwnd(window);
}

void CClient::capturePicture(int16_t channel, const char* path, int32_t format) {
  // A missing path cannot be written: reported as a failed snapshot.
  int32_t result = -1;
  if (path) {
    createPathDirectories(path);
    // The path is kept in a member because the success event passes its address to the callback;
    // it stays until the next snapshot overwrites it. Longer paths keep 259 characters.
    std::strncpy(lastSnapshotPath_, path, sizeof lastSnapshotPath_ - 1);
    lastSnapshotPath_[sizeof lastSnapshotPath_ - 1] = '\0';
    // Without a display the result stays -1, and the snapshot is reported as failed.
    if (CDisplay* display = displayOf(channel)) result = dorastel().snapshot(display->port(), path, format);
  }
  if (result == 0) {
    notifyChannel(channel, ZT_NET_EVENT_SNAPSHOT_OK, reinterpret_cast<intptr_t>(lastSnapshotPath_));
  } else if (result == -1) {
    notifyChannel(channel, ZT_NET_EVENT_SNAPSHOT_FAILED, 0);
  }
}

// Returns 1 when recording started or was handed to the display, 0 on a null path or a failed
// start, and -1 without a display.
int32_t CClient::startRecord(int16_t channel, const char* path, int32_t format, bool keepWithoutDisplay) {
  if (!path) return 0;
  createPathDirectories(path);
  std::lock_guard guard(channelLock_);
  LiveChannel& ch = live(channel);
  CDisplay* display = ch.display.load();
  if (!display) {
    // The request is kept only with keepWithoutDisplay, and createDecoder applies it to every
    // display created later.
    if (keepWithoutDisplay) {
      ch.recordPending = true;
      ch.recordPath = path;
      ch.recordParameter = format;
    }
    return -1;
  }
  // A known frame rate lets recording start at once; with rate 0 the display holds the request.
  if (const int32_t rate = display->frameRate(); rate != 0)
    return dorastel().startRecord2(display->port(), path, format, rate) == 0 ? 1 : 0;
  display->setPendingRecording(path, format);
  return 1;
}

void CClient::setDrawCallback(int16_t channel, ZT_NET_DrawCallback callback) {
  std::lock_guard guard(channelLock_);
  LiveChannel& ch = live(channel);
  ch.drawCallback = callback;
  // The callback is stored for displays created later and, if a display exists, installed on its
  // player port with the login's user data.
  if (CDisplay* display = ch.display.load())
    dorastel().setDrawCallback(display->port(), reinterpret_cast<QV_DrawCallback>(callback), login_.userData);
}

void CClient::setDecodeCallback(int16_t channel, ZT_NET_DecodeCallback callback) {
  std::lock_guard guard(channelLock_);
  LiveChannel& ch = live(channel);
  ch.decodeCallback = callback;
  if (CDisplay* display = ch.display.load())
    dorastel().setDecodeCallback(display->port(), reinterpret_cast<QV_DecodeCallback>(callback), login_.userData);
}

}  // namespace pellora
