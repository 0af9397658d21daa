/*
 * Writes one "event" line to stdout per call, serialised across threads and flushed at once.
 */
#include <cstdio>
#include <mutex>

#include "sim/sim_service.h"

namespace sim {

void emitEvent(const std::string& line) {
  static std::mutex lock;
  std::lock_guard guard(lock);
  std::fprintf(stdout, "event %s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace sim
