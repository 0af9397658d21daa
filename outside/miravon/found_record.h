#pragma once
// The record a search reports per device: what its ProbeMatch tells, completed by the answers to
// the settings queries. Answers that are faults or nonsense leave their fields empty.
#include <cstdint>
#include <string_view>

#include "outside/miravon/answer_filter.h"
#include "pellora/outside/miravon.h"

namespace miravon {

QvDeviceRecord recordFor(const FoundDevice& found, int32_t searchId);

// GetNetworkInterfaces: mask, MAC and DHCP of the interface that carries the device's address.
void applyInterfacesAnswer(QvDeviceRecord& record, std::string_view answer, uint32_t address);
// GetNetworkDefaultGateway: the first IPv4 gateway.
void applyGatewayAnswer(QvDeviceRecord& record, std::string_view answer);

}  // namespace miravon
