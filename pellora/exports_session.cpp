// Device sessions: login, logout, network parameters and PTZ.
#include <cstring>
#include <memory>
#include <mutex>

#include "pellora/client.h"
#include "pellora/miravon_calls.h"
#include "pellora/pellora.h"
#include "pellora/pellora_log.h"
#include "pellora/pellora_state.h"

namespace {

// Stops the session's thread (waiting for it), disconnects, empties the entry and frees the
// session. Holds the global lock throughout; the session thread never takes it.
void tearDown(int32_t handle) {
  std::lock_guard guard(pellora::globalLock());
  pellora::CClient* session = pellora::sessionAt(handle);
  if (!session) return;
  session->shutDown();
  pellora::removeSession(handle);
  delete session;
}

}  // namespace

extern "C" {

PELLORA_API int32_t ZT_NET_Login(const ZT_NET_CLIENTINFO* info) {
  if (!info) return 0;
  int32_t handle = 0;
  try {
    std::lock_guard guard(pellora::globalLock());
    auto session = std::make_unique<pellora::CClient>(0, *info);
    handle = pellora::addSession(session.get());
    if (handle == 0) return 0;  // all 127 entries in use; nothing is logged
    pellora::CClient* client = session.release();
    client->setSessionNumber(static_cast<int16_t>(handle));
    if (!client->start()) {
      tearDown(handle);
      handle = 0;
    }
  } catch (...) {
    if (handle != 0) tearDown(handle);
    handle = 0;
  }
  pellora::logLine("ZT_NET_Login", 1, "************登入************\n");
  return handle;
}

PELLORA_API int32_t ZT_NET_Logout(int32_t sessionHandle) {
  // Only the handles ZT_NET_Login gives out: a channel handle such as 65541 must not end the
  // session in its low 16 bits.
  if (sessionHandle < 1 || sessionHandle >= pellora::kSessionSlots) return 0;
  try {
    tearDown(sessionHandle);
  } catch (...) {
  }
  pellora::logLine("ZT_NET_Logout", 1, "************登出************\n");
  return 1;
}

PELLORA_API int32_t ZT_NET_SetNetParam(int32_t sessionHandle, const OnvifResult* settings) {
  if (!settings) return 0;
  try {
    pellora::CClient* session = pellora::sessionAt(sessionHandle);
    if (!session) return 0;
    // Miravon reads the record as its own; it gets a copy, the caller's stays untouched.
    OnvifResult copy;
    std::memcpy(&copy, settings, sizeof copy);
    const int32_t result = pellora::miravon().setNetParam(session->device(), QV_NET_PARAM_NETWORK, &copy, 1, 0, 0);
    return result == 0 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

PELLORA_API int32_t ZT_NET_GetNetParam(int32_t /*reserved1*/, int32_t /*reserved2*/) { return 0; }

PELLORA_API int32_t ZT_NET_PTZCtrl(int32_t channelHandle, const ZT_NET_PTZCMD* command) {
  if (!command) return 0;
  try {
    auto channel = pellora::findChannel(channelHandle);
    if (!channel) return 0;
    int32_t words[3] = {command->command, command->speed, command->reserved};
    const int32_t result =
        pellora::miravon().ptzControl(channel->session->device(), channel->session->liveView(), words);
    return result == 0 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
