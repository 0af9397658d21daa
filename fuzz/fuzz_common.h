#pragma once
// Shared by the harnesses: a broken property aborts, so that libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

namespace fuzzcommon {

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

// The message identifier of the Probe the WS-Discovery harness answers (seeds relate to it).
inline constexpr const char* kProbeMessageId = "urn:uuid:00000000-0000-4000-8000-000000000000";

}  // namespace fuzzcommon
