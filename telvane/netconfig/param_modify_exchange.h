#pragma once
// The ParamModify exchange: one command sent from a socket of its own, then the wait for the
// named device's answer. A blocking call that touches no window, so it can run on any thread.
#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/udp_socket.h"
#include "telvane/discovery/wire_format.h"

namespace telvane {

enum class ParamModifyOutcome {
  Accepted,       // answer 0
  WrongPassword,  // answer 16
  OtherAnswer,    // any other result byte: no message
  Timeout,        // no answer from the device in time
  Error,          // the socket, the wait or a receive failed
};

struct ParamModifyResult {
  ParamModifyOutcome outcome = ParamModifyOutcome::Error;
  uint8_t answer = 0;  // the result byte, when one came
};

struct ParamModifyExchangeOptions {
  platform::Endpoint destination{wire::kBroadcastAddress, wire::kDiscoveryPort};
  // The whole exchange ends this long after the send, however many datagrams of other senders
  // arrive meanwhile.
  std::chrono::milliseconds limit{10000};
};

// Sends `command` and waits for a datagram from `deviceAddressText` (the current address text the
// command carries) that is long enough to hold a result byte. Shorter ones and datagrams from
// other senders are ignored.
ParamModifyResult runParamModifyExchange(std::span<const uint8_t> command, std::string_view deviceAddressText,
                                         const ParamModifyExchangeOptions& options = {});

// The message an outcome shows, or nullptr for none.
const char* paramModifyMessage(ParamModifyOutcome outcome);

}  // namespace telvane
