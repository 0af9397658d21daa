#pragma once
// What the ONVIF library and the player report to a session: stream data and numbered events.
#include <cstdint>

#include "pellora/outside/dorastel.h"

namespace pellora {

class IAccessEvent {
 public:
  virtual ~IAccessEvent() = default;
  // A frame of channel `channel` with its descriptor; returns 0 when taken, -1 for a negative
  // channel or a decoder that could not be created.
  virtual int32_t ProcessData(int16_t channel, const uint8_t* data, int32_t length, const QV_FRAME_INFO* info) = 0;
  // Event `event` of channel `channel` (-1: none) with its parameter; returns 0.
  virtual int32_t MessageNotify(int32_t event, int16_t channel, intptr_t parameter) = 0;
};

}  // namespace pellora
