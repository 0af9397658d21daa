#pragma once
// What the ONVIF library and the player report to a session: stream data and numbered events.
#include <cstdint>

namespace pellora {

class IAccessEvent {
 public:
  virtual ~IAccessEvent() = default;
  // A frame of channel `channel` from the live stream; returns 0 when taken, -1 otherwise.
  virtual int32_t ProcessData(int16_t channel, const void* frame) = 0;
  // Event `event` of channel `channel` (-1: none) with its parameter; returns 0.
  virtual int32_t MessageNotify(int32_t event, int16_t channel, intptr_t parameter) = 0;
};

}  // namespace pellora
