// Start-up, wait times, logout and clean-up of the library. Calls before QV_NET_Startup or after
// QV_NET_Cleanup are harmless no-ops, so a caller that tears down twice cannot crash it.
#include <atomic>
#include <mutex>

#include "telvane/outside/quillet.h"

namespace {

struct WaitTimes {
  int32_t first = 0;
  int32_t second = 0;
  int32_t third = 0;
};

std::mutex g_lock;
bool g_started = false;
WaitTimes g_waitTimes;

}  // namespace

extern "C" {

QUILLET_API void QV_NET_Startup(void) {
  std::lock_guard guard(g_lock);
  g_started = true;
}

QUILLET_API void QV_NET_SetWaitTime(int32_t first, int32_t second, int32_t third) {
  std::lock_guard guard(g_lock);
  if (!g_started) return;
  g_waitTimes = {first, second, third};
}

QUILLET_API void QV_NET_Logout(int32_t session) {
  std::lock_guard guard(g_lock);
  (void)session;  // no session is ever open before the login exists
}

QUILLET_API void QV_NET_Cleanup(void) {
  std::lock_guard guard(g_lock);
  g_started = false;
  g_waitTimes = {};
}

}  // extern "C"
