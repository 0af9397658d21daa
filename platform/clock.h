#pragma once
#include <cstdint>

namespace platform {

void sleepMs(uint32_t milliseconds);
// Milliseconds since an arbitrary start, wrapping at 2^32 like the tick count it stands for.
uint32_t tickCountMs();

}  // namespace platform
