// Dorastel's exported calls: a table of players by port number.
#include <map>
#include <memory>
#include <mutex>

#include "outside/dorastel/player.h"
#include "pellora/outside/dorastel.h"

namespace {

using dorastel::CPlayer;

// lock guards both last, the most recently issued port number, and byPort, which holds a shared
// reference to each open player.
struct Ports {
  std::mutex lock;
  int32_t last = 0;
  std::map<int32_t, std::shared_ptr<CPlayer>> byPort;
};

// A function-local static, so the table is built on first use.
Ports& ports() {
  static Ports p;
  return p;
}

// Returns a shared_ptr copy, so the player stays alive through the call even if QV_CloseStream
// removes its entry meanwhile.
std::shared_ptr<CPlayer> playerOf(int32_t port) {
  std::lock_guard guard(ports().lock);
  auto it = ports().byPort.find(port);
  return it == ports().byPort.end() ? nullptr : it->second;
}

// Every per-port call goes through this: an unknown port or any exception becomes QV_ERROR, so no
// C++ exception crosses the C boundary.
template <typename F>
int32_t withPlayer(int32_t port, F f) {
  try {
    auto player = playerOf(port);
    return player ? f(*player) : QV_ERROR;
  } catch (...) {
    return QV_ERROR;
  }
}

}  // namespace

extern "C" {

DORASTEL_API int32_t QV_OpenStream(const QV_FRAME_INFO* header, int32_t* port) {
  if (!header || !port) return QV_ERROR;
  try {
    int32_t number;
    {
      std::lock_guard guard(ports().lock);
      Ports& p = ports();
      do {
        // Numbers run from 1 up to 0x7FFFFFFF and then wrap back to 1, skipping any still in use,
        // so 0 and negative numbers are never issued.
        p.last = p.last >= 0x7FFFFFFF ? 1 : p.last + 1;
      } while (p.byPort.count(p.last));
      number = p.last;
    }
    // The player is built and started outside the lock, so other ports stay usable while it
    // starts.
    auto player = std::make_shared<CPlayer>(number, *header);
    // A player that fails to start is dropped, its number never enters the table, and *port is
    // left as it was.
    if (!player->start()) return QV_ERROR;
    std::lock_guard guard(ports().lock);
    ports().byPort[number] = std::move(player);
    *port = number;
    return QV_OK;
  } catch (...) {
    return QV_ERROR;
  }
}

DORASTEL_API int32_t QV_CloseStream(int32_t port) {
  try {
    std::shared_ptr<CPlayer> player;
    {
      std::lock_guard guard(ports().lock);
      auto it = ports().byPort.find(port);
      if (it == ports().byPort.end()) return QV_ERROR;
      // The entry is removed under the lock, but close() runs after the lock is released, so a
      // slow close does not hold up other ports.
      player = std::move(it->second);
      ports().byPort.erase(it);
    }
    player->close();
    return QV_OK;
  } catch (...) {
    return QV_ERROR;
  }
}

// Only checks that the port exists; mode is ignored.
DORASTEL_API int32_t QV_SetVertBlank(int32_t port, int32_t /*mode*/) {
  // SDL presents without waiting for the blank unless asked; nothing to change.
  return withPlayer(port, [](CPlayer&) { return QV_OK; });
}

DORASTEL_API int32_t QV_SetFrameCache(int32_t port, int32_t frames) {
  return withPlayer(port, [&](CPlayer& p) {
    p.setFrameCache(frames);
    return QV_OK;
  });
}

// The player's own result is passed back to the caller.
DORASTEL_API int32_t QV_Play(int32_t port, void* window) {
  return withPlayer(port, [&](CPlayer& p) { return p.play(window); });
}

DORASTEL_API int32_t QV_InputData(int32_t port, const uint8_t* data, int32_t length, const QV_FRAME_INFO* info) {
  // Only info is checked here; data and length go to the player as given.
  if (!info) return QV_ERROR;
  return withPlayer(port, [&](CPlayer& p) { return p.input(data, length, *info); });
}

DORASTEL_API int32_t QV_SetMSGCallBack(int32_t port, QV_MessageCallback callback, void* user) {
  return withPlayer(port, [&](CPlayer& p) {
    p.setMessageCallback(callback, user);
    return QV_OK;
  });
}

DORASTEL_API int32_t QV_SetDrawCallBack(int32_t port, QV_DrawCallback callback, void* user) {
  return withPlayer(port, [&](CPlayer& p) {
    p.setDrawCallback(callback, user);
    return QV_OK;
  });
}

DORASTEL_API int32_t QV_SetDecodeCallBack(int32_t port, QV_DecodeCallback callback, void* user) {
  return withPlayer(port, [&](CPlayer& p) {
    p.setDecodeCallback(callback, user);
    return QV_OK;
  });
}

DORASTEL_API int32_t QV_Refresh(int32_t port) {
  return withPlayer(port, [](CPlayer& p) { return p.refresh(); });
}

DORASTEL_API int32_t QV_Snapshot(int32_t port, const char* path, int32_t format) {
  // A null path is refused before the port is looked up.
  if (!path) return QV_ERROR;
  return withPlayer(port, [&](CPlayer& p) { return p.snapshot(path, format); });
}

DORASTEL_API int32_t QV_StartRecord2(int32_t port, const char* path, int32_t container, int32_t frameRate) {
  if (!path) return QV_ERROR;
  return withPlayer(port, [&](CPlayer& p) { return p.startRecord(path, container, frameRate); });
}

DORASTEL_API int32_t QV_StopRecord(int32_t port) {
  // QV_StopRecord passes 0 and QV_StopRecordAnother passes 1 to the same stopRecord.
  return withPlayer(port, [](CPlayer& p) { return p.stopRecord(0); });
}

DORASTEL_API int32_t QV_StopRecordAnother(int32_t port) {
  return withPlayer(port, [](CPlayer& p) { return p.stopRecord(1); });
}

DORASTEL_API int32_t QV_GetPictureSize(int32_t port, int32_t* width, int32_t* height) {
  return withPlayer(port, [&](CPlayer& p) {
    // Either pointer may be null; each non-null one gets what pictureSize reports, starting from
    // 0.
    int32_t w = 0, h = 0;
    p.pictureSize(w, h);
    if (width) *width = w;
    if (height) *height = h;
    return QV_OK;
  });
}

DORASTEL_API int32_t QV_ShowRect(int32_t port, const QV_RECT* rect) {
  return withPlayer(port, [&](CPlayer& p) {
    // rect is passed on as given, null included.
    p.showRect(rect);
    return QV_OK;
  });
}

DORASTEL_API int32_t QV_OpenSound(int32_t port) {
  return withPlayer(port, [](CPlayer& p) { return p.openSound(); });
}

DORASTEL_API int32_t QV_CloseSound(int32_t port) {
  return withPlayer(port, [](CPlayer& p) { return p.closeSound(); });
}

}  // extern "C"
