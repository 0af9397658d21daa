#pragma once
// A scripted stand-in for the stream-socket layer (platform/tcp_socket.h), for harnesses that run
// the real HTTP client without a network: every connection receives the same scripted answer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace fuzzstream {

enum class Ending {
  Close,    // the device closes after its last byte: a receive returns 0
  Silence,  // the device goes quiet: a receive times out (-1)
  Reset,    // the connection is reset: a receive fails (-1) and so does any later one
};

struct Script {
  std::span<const uint8_t> answer;
  // Sizes of successive receives are taken from here in turn (each at least 1 byte, at most what
  // the caller asked for); empty means "as much as the caller asked for".
  std::span<const uint8_t> pieces;
  Ending ending = Ending::Close;
  bool connectFails = false;
};

// Replaces the script for the connections made from now on.
void setScript(const Script& script);
// What the client sent on the last connection, and how many connections it opened since the
// last setScript().
const std::string& lastRequest();
int connections();

}  // namespace fuzzstream
