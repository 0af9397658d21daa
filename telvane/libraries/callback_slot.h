#pragma once
// What a library callback reaches through its user value: where to post, and where Quillet's
// upgrade progress goes. It lives in the adapter that gave it to the library, for as long as the
// library may call back.
#include <atomic>
#include <cstdint>

#include "telvane/command/message.h"

namespace telvane {

struct CallbackSlot {
  IMessageTarget* target = nullptr;
  std::atomic<int32_t>* progress = nullptr;  // Quillet only
};

}  // namespace telvane
