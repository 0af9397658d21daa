#pragma once
// The seconds clock of the login retries (seconds since 1970, 32 bits as the sessions keep it).
// Tests put their own clock in, so that retry intervals need no waiting.
#include <cstdint>

namespace pellora {

int32_t nowSeconds();
// nullptr restores the system clock. For tests only.
void setSecondsClock(int32_t (*clock)());

}  // namespace pellora
