/*
 * Thin wrappers over the standard steady clock and thread sleep.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace platform {

void sleepMs(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

uint32_t tickCountMs() {
  using namespace std::chrono;
  // Truncation to 32 bits makes the count wrap about every 49.7 days.
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace platform
