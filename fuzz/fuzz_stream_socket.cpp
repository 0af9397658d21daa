// The platform functions that the HTTP client calls (tcp_socket.h, name_resolution.h,
// udp_socket.h's closeSocket), served from a script instead of the network.
#include "fuzz/fuzz_stream_socket.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/name_resolution.h"
#include "platform/tcp_socket.h"

namespace fuzzstream {
namespace {

// The only handle createTcpSocket hands out. Every scripted function below acts only on this
// handle: with any other, connect fails, send returns false, receive returns -1 and close does
// nothing.
constexpr platform::SocketHandle kScriptedSocket = 1000;

// State shared by all scripted calls. position is the next answer byte to deliver. pieceIndex
// walks the script's piece sizes cyclically. reset makes every receive fail until the next
// connect. request gathers the bytes sent on the current connection, and connections counts
// successful connects since setScript.
struct State {
  Script script;
  size_t position = 0;
  size_t pieceIndex = 0;
  bool open = false;
  bool reset = false;
  std::string request;
  int connections = 0;
};

// A function-local static, so it is built on first use by whichever function runs first.
State& state() {
  static State s;
  return s;
}

}  // namespace

// Assigning a fresh State clears the connection count, the last request and any open or reset flag
// before the new script is stored.
void setScript(const Script& script) {
  State& s = state();
  s = State{};
  s.script = script;
}

const std::string& lastRequest() { return state().request; }
int connections() { return state().connections; }

}  // namespace fuzzstream

namespace platform {

using fuzzstream::state;

SocketHandle createTcpSocket() { return fuzzstream::kScriptedSocket; }

void closeSocket(SocketHandle s) {
  if (s == fuzzstream::kScriptedSocket) state().open = false;
}

bool setNonBlocking(SocketHandle, bool) { return true; }
bool setSendTimeout(SocketHandle, int) { return true; }
// Negative timeouts are refused; any other value, including zero, is accepted and otherwise
// ignored.
bool setReceiveTimeout(SocketHandle, int timeoutMs) { return timeoutMs >= 0; }

// Each successful connect rewinds the answer and clears reset and the request, so every connection
// replays the same answer from its first byte. With connectFails set, no connect succeeds or is
// counted.
ConnectStatus connectNonBlocking(SocketHandle s, Endpoint, int) {
  auto& st = state();
  if (s != fuzzstream::kScriptedSocket || st.script.connectFails) return ConnectStatus::Failed;
  st.open = true;
  st.reset = false;
  st.position = 0;
  st.pieceIndex = 0;
  st.request.clear();
  ++st.connections;
  return ConnectStatus::Connected;
}

bool sendAll(SocketHandle s, std::span<const uint8_t> data) {
  auto& st = state();
  if (s != fuzzstream::kScriptedSocket || !st.open) return false;
  st.request.append(reinterpret_cast<const char*>(data.data()), data.size());
  return true;
}

long receiveSome(SocketHandle s, std::span<uint8_t> buffer) {
  auto& st = state();
  // An empty buffer also yields -1, not 0, so it is never mistaken for an orderly close.
  if (s != fuzzstream::kScriptedSocket || !st.open || st.reset || buffer.empty()) return -1;
  const auto& answer = st.script.answer;
  // Once the answer is used up, the script's ending decides. Close returns 0 on every call.
  // Silence returns -1 and changes nothing. Reset returns -1 and sets the flag that fails all
  // later receives.
  if (st.position >= answer.size()) {
    switch (st.script.ending) {
      case fuzzstream::Ending::Close:
        return 0;
      case fuzzstream::Ending::Silence:
        return -1;
      case fuzzstream::Ending::Reset:
        st.reset = true;
        return -1;
    }
  }
  // Example: a 10-byte answer with pieces {3, 0} and a 100-byte buffer. The receives return 3,
  // then 1 (a zero piece counts as 1), then 2 (the cycle wraps to 3, but only 2 bytes remain),
  // then the ending.
  size_t n = std::min(buffer.size(), answer.size() - st.position);
  if (!st.script.pieces.empty()) {
    size_t piece = st.script.pieces[st.pieceIndex++ % st.script.pieces.size()];
    n = std::min(n, std::max<size_t>(piece, 1));
  }
  std::memcpy(buffer.data(), answer.data() + st.position, n);
  st.position += n;
  return static_cast<long>(n);
}

std::optional<uint32_t> resolveIpv4(const std::string& host) {
  // Only dotted addresses; a name would need the resolver.
  unsigned a, b, c, d;
  char tail;
  if (std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 255 ||
      d > 255)
    return std::nullopt;
  return (a << 24) | (b << 16) | (c << 8) | d;
}

}  // namespace platform
