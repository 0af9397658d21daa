// The exported functions: the table of open server connections and the checks on what callers
// pass in.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "outside/brennic/brennic.h"
#include "outside/brennic/brennic_server.h"

namespace {

// Callers build these records against the exported header, so the size and the two offsets are
// fixed here, and a changed struct fails the build instead of reading caller memory at the wrong
// places.
static_assert(sizeof(BRN_ServerInfo) == 156, "server information record layout");
static_assert(offsetof(BRN_UpdateProgress, percent) == 12 && offsetof(BRN_UpdateProgress, ended) == 16,
              "progress record layout");

constexpr size_t kTextLimit = 39;  // longer address, user and password texts are cut

std::mutex g_lock;
// A null entry is a handle reserved while its login runs: find hands it back as null, so calls on
// it get BRN_ERR_HANDLE, and BRN_CloseServer refuses it.
std::map<int32_t, std::shared_ptr<brennic::Server>> g_servers;
int32_t g_lastHandle = 0;

// The returned shared_ptr keeps the connection alive for the rest of the call even if another
// thread closes the handle meanwhile.
std::shared_ptr<brennic::Server> find(int32_t handle) {
  std::lock_guard guard(g_lock);
  auto it = g_servers.find(handle);
  return it == g_servers.end() ? nullptr : it->second;
}

// A null text becomes empty, and strnlen reads at most kTextLimit bytes, so a caller buffer with
// no terminator is read no further than that.
std::string cut(const char* text) { return text ? std::string(text, ::strnlen(text, kTextLimit)) : std::string(); }

}  // namespace

extern "C" {

BRENNIC_API int32_t BRN_OpenServer(const char* relay, const char* address, int32_t port, const char* userName,
                                   const char* password, int32_t* server, int32_t connectWaitMs, int32_t flags) {
  // Zeroed before any check so that every failing call leaves 0 in *server.
  if (server) *server = 0;
  if (!server || (relay && relay[0] != '\0') || port <= 0 || port > 65535 || connectWaitMs < 0 || flags != 0)
    return BRN_ERR_PARAM;
  uint32_t ip = 0;
  if (!devlink::resolveIpv4(cut(address), ip)) return BRN_ERR_PARAM;
  int32_t handle;
  {
    std::lock_guard guard(g_lock);
    // Handles run 1, 2, … INT32_MAX and then wrap to 1, skipping any still in the table, reserved
    // ones included; 0 is never handed out, so 0 means no connection.
    do {
      g_lastHandle = g_lastHandle == INT32_MAX ? 1 : g_lastHandle + 1;
    } while (g_servers.count(g_lastHandle));
    handle = g_lastHandle;
    g_servers[handle] = nullptr;  // reserved while the login runs
  }
  // A wait of 0 means 5000 ms, and anything above 3600000 is capped at one hour; 250 stays 250.
  auto s = std::make_shared<brennic::Server>(handle, connectWaitMs > 0 ? std::min(connectWaitMs, 3600000) : 5000);
  // The login runs without g_lock, so other handles stay usable while it waits on the network.
  int32_t result = s->open(ip, static_cast<uint16_t>(port), cut(userName), cut(password));
  std::lock_guard guard(g_lock);
  if (result != BRN_OK) {
    g_servers.erase(handle);
    return result;
  }
  g_servers[handle] = s;
  *server = handle;
  return BRN_OK;
}

BRENNIC_API int32_t BRN_RegServerMsgCallback(int32_t server, BRN_ServerMsgCallback callback, void* context) {
  auto s = find(server);
  return s ? s->registerCallback(callback, context) : BRN_ERR_HANDLE;
}

BRENNIC_API int32_t BRN_GetServerInfo(int32_t server, BRN_ServerInfo* info) {
  // The caller must set info->size first; a record smaller than this library's is refused, while a
  // larger one is accepted.
  if (!info || info->size < static_cast<int32_t>(sizeof(BRN_ServerInfo))) return BRN_ERR_PARAM;
  auto s = find(server);
  return s ? s->info(*info) : BRN_ERR_HANDLE;
}

BRENNIC_API int32_t BRN_UpdateServer(int32_t server, const char* packagePath, BRN_UpdateProgressCallback callback,
                                     void* context) {
  if (!packagePath) return BRN_ERR_PARAM;
  auto s = find(server);
  return s ? s->startUpdate(packagePath, callback, context) : BRN_ERR_HANDLE;
}

BRENNIC_API int32_t BRN_CloseServer(int32_t server) {
  std::shared_ptr<brennic::Server> s;
  {
    std::lock_guard guard(g_lock);
    auto it = g_servers.find(server);
    // Reserved entries whose login is still running count as unknown handles.
    if (it == g_servers.end() || !it->second) return BRN_ERR_HANDLE;
    s = std::move(it->second);
    g_servers.erase(it);
  }
  s->stop();  // outside the table's lock: a callback being waited for may call into the library
  return BRN_OK;
}

}  // extern "C"
