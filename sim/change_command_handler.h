#pragma once
// The simulated devices' side of the discovery protocol's change commands (OldModify, Modify,
// ParamModify): the named device moves to its new settings, and ParamModify is answered.
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "platform/udp_socket.h"
#include "sim/reply_scheduler.h"
#include "sim/sim_device.h"

namespace sim {

// The answer to ParamModify: "searching..", the command's type, the result byte at offset 13.
inline constexpr size_t kParamModifyAnswerSize = 64;
std::vector<uint8_t> buildParamModifyAnswer(uint8_t result);

// Handles `datagram` when it is a change command; returns false for anything else. A device is
// named by its MAC where the command carries one (raw bytes in Modify, text in ParamModify), by its
// current address otherwise (OldModify, or an empty MAC). Answers go out through `scheduler`.
bool handleChangeCommand(Fleet& fleet, ReplyScheduler& scheduler, std::mt19937& random,
                         std::span<const uint8_t> datagram, platform::Endpoint from);

}  // namespace sim
