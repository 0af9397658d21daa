// Miravon's exported device calls: connect, disconnect, network change and read, PTZ. Each
// connection is a CDeviceSession kept under the number stored in the descriptor's word 0.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "outside/miravon/device_session.h"
#include "pellora/outside/miravon.h"
#include "platform/ipv4.h"
#include "platform/trace.h"

namespace {

using miravon::CDeviceSession;

// Shared by all exported calls; lock guards both the id counter and the map.
struct Connections {
  std::mutex lock;
  int32_t lastId = 0;
  std::map<int32_t, std::shared_ptr<CDeviceSession>> byId;
};

// A function-local static, so the registry exists on first use from any thread.
Connections& connections() {
  static Connections c;
  return c;
}

// Hands out a copy of the shared pointer, so a session stays alive for the call using it even if
// another thread disconnects it meanwhile.
std::shared_ptr<CDeviceSession> sessionOf(const QvDeviceDescriptor* device) {
  if (!device) return nullptr;
  std::lock_guard guard(connections().lock);
  auto it = connections().byId.find(device->words[QV_DEVICE_CONNECTION_WORD]);
  return it == connections().byId.end() ? nullptr : it->second;
}

// The descriptor's connection word is cleared even when its id names no session, so a stale id
// cannot be used again.
std::shared_ptr<CDeviceSession> takeSession(QvDeviceDescriptor* device) {
  std::lock_guard guard(connections().lock);
  int32_t& word = device->words[QV_DEVICE_CONNECTION_WORD];
  auto it = connections().byId.find(word);
  word = 0;
  if (it == connections().byId.end()) return nullptr;
  auto session = std::move(it->second);
  connections().byId.erase(it);
  return session;
}

// Fixed-width fields need not end in a NUL; strnlen stops at the field's width.
std::string fieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

void trace(const std::string& line) {
  if (platform::traceEnabled()) platform::trace("[miravon] " + line);
}

}  // namespace

extern "C" {

MIRAVON_API int32_t QvConnectDevice(QvDeviceDescriptor* device) {
  if (!device || !device->params) return -1;
  try {
    takeSession(device);  // a new login replaces the connection, whatever its outcome
    const QvDeviceParams& p = *device->params;
    auto address = platform::parseIpv4(fieldText(p.address, sizeof p.address));
    // Port 0 passes here; the session then uses 80.
    if (!address || p.port < 0 || p.port > 65535) return -1;
    auto session = std::make_shared<CDeviceSession>(
        *address, p.port,
        miravon::Credentials{fieldText(p.user, sizeof p.user), fieldText(p.password, sizeof p.password)});
    // The device exchange runs without the registry lock, so a slow device does not hold up other
    // connections.
    miravon::ConnectResult result = session->connect();
    if (result != miravon::ConnectResult::Ok) {
      trace("connect " + session->deviceUrl() + " failed: " + session->lastError());
      // -2 tells the caller the credentials were refused; -1 covers an unreachable device and any
      // other failure.
      return result == miravon::ConnectResult::Refused ? -2 : -1;
    }
    std::lock_guard guard(connections().lock);
    Connections& c = connections();
    // Ids run from 1 to 0x7FFFFFFF and then wrap to 1, skipping any still in use, so 0 is never
    // issued and stays the descriptor's value for no connection. Example: lastId 0x7FFFFFFF with
    // id 1 in use gives 2.
    do {
      c.lastId = c.lastId >= 0x7FFFFFFF ? 1 : c.lastId + 1;
    } while (c.byId.count(c.lastId));
    c.byId[c.lastId] = std::move(session);
    device->words[QV_DEVICE_CONNECTION_WORD] = c.lastId;
    return 0;
  } catch (...) {
    return -1;
  }
}

MIRAVON_API int32_t QvDisConnectDevice(QvDeviceDescriptor* device) {
  if (!device) return -1;
  try {
    return takeSession(device) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

MIRAVON_API int32_t QvSetNetParam(QvDeviceDescriptor* device, int32_t command, void* record, int32_t /*reserved1*/,
                                  int32_t /*reserved2*/, int32_t /*reserved3*/) {
  // -2 marks a request this call cannot carry out (another command, no record, unreadable
  // settings); -1 a missing session or a failed exchange.
  if (command != QV_NET_PARAM_NETWORK || !record) return -2;
  try {
    auto session = sessionOf(device);
    if (!session) return -1;
    std::string why;
    auto settings = miravon::settingsFromRecord(*static_cast<const QvDeviceRecord*>(record), why);
    if (!settings) {
      trace("network change refused: " + why);
      return -2;
    }
    if (session->setNetwork(*settings) != miravon::ChangeResult::Ok) {
      trace("network change failed: " + session->lastError());
      return -1;
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

MIRAVON_API int32_t QvGetNetParam(QvDeviceDescriptor* device, int32_t command, void* record) {
  if (command != QV_NET_PARAM_NETWORK || !record) return -1;
  try {
    auto session = sessionOf(device);
    if (!session) return -1;
    // Filled into a zeroed local and copied out only on success, so the caller's record is left
    // untouched when the read fails.
    QvDeviceRecord read{};
    if (!session->readNetwork(read)) return -1;
    std::memcpy(record, &read, sizeof read);
    return 0;
  } catch (...) {
    return -1;
  }
}

MIRAVON_API int32_t QvPtzControl(QvDeviceDescriptor* device, QvLiveViewDescriptor* /*liveView*/, int32_t command[3]) {
  if (!command) return -1;
  try {
    auto session = sessionOf(device);
    if (!session) return -1;
    // command[0] is the direction or stop, command[1] the speed 0..100; command[2] is not read.
    if (!session->ptz(command[0], command[1])) {
      trace("PTZ failed: " + session->lastError());
      return -1;
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

}  // extern "C"
