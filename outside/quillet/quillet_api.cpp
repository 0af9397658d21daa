// The exported functions: the table of open sessions and the checks on what callers pass in.
// Calls before QV_NET_Startup or after QV_NET_Cleanup do nothing, so a caller that tears down
// twice cannot crash the library.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "outside/quillet/quillet.h"
#include "outside/quillet/quillet_session.h"
#include "platform/ipv4.h"

namespace {

static_assert(sizeof(void*) != 4 || sizeof(QuilletLoginInfo) == 224, "login record layout");
static_assert(offsetof(QuilletLoginInfo, port) == 128 && offsetof(QuilletLoginInfo, portKind) == 132 &&
                  offsetof(QuilletLoginInfo, userName) == 136 && offsetof(QuilletLoginInfo, password) == 168 &&
                  offsetof(QuilletLoginInfo, version) == 206 && offsetof(QuilletLoginInfo, loginFlag) == 207 &&
                  offsetof(QuilletLoginInfo, user) == 216,
              "login record layout");
static_assert(sizeof(void*) != 4 || offsetof(QuilletLoginInfo, callback) == 220, "login record layout");

std::mutex g_lock;
bool g_started = false;
quillet::WaitTimes g_times;
std::map<int32_t, std::shared_ptr<quillet::Session>> g_sessions;
int32_t g_lastHandle = 0;

std::shared_ptr<quillet::Session> find(int32_t handle) {
  std::lock_guard guard(g_lock);
  auto it = g_sessions.find(handle);
  return it == g_sessions.end() ? nullptr : it->second;
}

std::string fieldText(const char* field, size_t width) { return std::string(field, ::strnlen(field, width)); }

void formatAddress(char (&out)[16], uint32_t address) {
  std::string text = platform::formatIpv4(address);
  std::snprintf(out, sizeof out, "%s", text.c_str());
}

}  // namespace

extern "C" {

QUILLET_API void QV_NET_Startup(void) {
  std::lock_guard guard(g_lock);
  g_started = true;
}

QUILLET_API void QV_NET_SetWaitTime(int32_t connectSeconds, int32_t extraAttempts, int32_t replySeconds) {
  std::lock_guard guard(g_lock);
  if (!g_started) return;
  // Bounded so that a wild value cannot overflow the millisecond counts.
  g_times.connectMs = connectSeconds > 0 ? std::min(connectSeconds, 3600) * 1000 : 5000;
  g_times.extraAttempts = std::clamp(extraAttempts, 0, 100);
  g_times.replyMs = replySeconds > 0 ? std::min(replySeconds, 3600) * 1000 : 10000;
}

QUILLET_API int32_t QV_NET_Login(const QuilletLoginInfo* info) {
  if (!info || !info->callback || (info->version != 0 && info->version != 1)) return 0;
  quillet::LoginParams params;
  params.address = fieldText(info->address, sizeof info->address);
  if (info->portKind == QV_PORT_WEB) {
    params.servicePort = QV_SERVICE_PORT;
  } else {
    if (info->port <= 0 || info->port > 65535) return 0;
    params.servicePort = static_cast<uint16_t>(info->port);
  }
  params.request.user = fieldText(info->userName, sizeof info->userName);
  params.request.password = fieldText(info->password, sizeof info->password);
  params.request.webPort = info->port > 0 && info->port <= 65535 ? static_cast<uint32_t>(info->port) : 0;
  params.request.flag = info->loginFlag ? 1 : 0;
  params.callback = info->callback;
  params.user = info->user;

  std::shared_ptr<quillet::Session> session;
  int32_t handle = 0;
  {
    std::lock_guard guard(g_lock);
    if (!g_started) return 0;
    do {
      g_lastHandle = g_lastHandle == INT32_MAX ? 1 : g_lastHandle + 1;
    } while (g_sessions.count(g_lastHandle));
    handle = g_lastHandle;
    session = std::make_shared<quillet::Session>(handle, std::move(params), g_times);
    g_sessions[handle] = session;
  }
  session->start();
  return handle;
}

QUILLET_API int32_t QV_NET_Upgrade(int32_t session, const char* packagePath) {
  auto s = find(session);
  if (!s || !packagePath) return 0;
  return s->startUpgrade(packagePath) ? 1 : 0;
}

QUILLET_API int32_t QV_NET_GetNetParam(int32_t session, QuilletNetParam* param) {
  auto s = find(session);
  if (!s || !param) return 0;
  std::vector<uint8_t> rest;
  auto result = s->request(quillet::wire::kGetNet, {}, &rest);
  if (!result || *result != quillet::wire::kOk) return 0;
  auto p = quillet::wire::parseNetParams(rest);
  if (!p) return 0;
  std::memset(param, 0, sizeof *param);
  formatAddress(param->address, p->address);
  formatAddress(param->mask, p->mask);
  formatAddress(param->gateway, p->gateway);
  formatAddress(param->dns, p->dns);
  param->httpPort = static_cast<int32_t>(p->httpPort);
  param->rtspPort = static_cast<int32_t>(p->rtspPort);
  param->dhcp = p->dhcp ? 1 : 0;
  return 1;
}

QUILLET_API int32_t QV_NET_SetNetParam(int32_t session, const QuilletNetParam* param) {
  if (!param) return 0;
  auto address = platform::parseIpv4(fieldText(param->address, sizeof param->address));
  auto mask = platform::parseIpv4(fieldText(param->mask, sizeof param->mask));
  auto gateway = platform::parseIpv4(fieldText(param->gateway, sizeof param->gateway));
  auto dns = platform::parseIpv4(fieldText(param->dns, sizeof param->dns));
  auto port = [](int32_t p) { return p > 0 && p <= 65535; };
  if (!address || !mask || !gateway || !dns || !port(param->httpPort) || !port(param->rtspPort)) return 0;
  auto s = find(session);
  if (!s) return 0;
  std::vector<uint8_t> payload;
  quillet::wire::putNetParams(payload, {*address, *mask, *gateway, *dns, static_cast<uint32_t>(param->httpPort),
                                        static_cast<uint32_t>(param->rtspPort), param->dhcp != 0});
  auto result = s->request(quillet::wire::kSetNet, payload);
  return result && *result == quillet::wire::kOk ? 1 : 0;
}

QUILLET_API void QV_NET_Logout(int32_t session) {
  std::shared_ptr<quillet::Session> s;
  {
    std::lock_guard guard(g_lock);
    auto it = g_sessions.find(session);
    if (it == g_sessions.end()) return;
    s = std::move(it->second);
    g_sessions.erase(it);
  }
  s->stop();  // outside the table's lock: a callback being waited for may call into the library
}

QUILLET_API void QV_NET_Cleanup(void) {
  std::map<int32_t, std::shared_ptr<quillet::Session>> open;
  {
    std::lock_guard guard(g_lock);
    g_started = false;
    g_times = {};
    open.swap(g_sessions);
  }
  for (auto& [handle, s] : open) s->stop();
}

}  // extern "C"
