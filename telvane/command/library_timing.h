#pragma once
// The wait times both device libraries are started with (their SetWaitTime): seconds to wait for
// a device, login attempts after the first, seconds between attempts.
#include <cstdint>

namespace telvane {

inline constexpr int32_t kLibraryWaitSeconds = 5;
inline constexpr int32_t kLibraryLoginAttempts = 0;
inline constexpr int32_t kLibraryRetrySeconds = 10;

}  // namespace telvane
