/*
 * Reads the seconds through a replaceable function pointer, kept atomic so tests may swap it while
 * other threads read it.
 */
#include "pellora/session_clock.h"

#include <atomic>
#include <ctime>

namespace pellora {

namespace {

// Keeps the low 32 bits of time_t.
int32_t systemSeconds() { return static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr))); }

std::atomic<int32_t (*)()> g_clock{systemSeconds};

}  // namespace

int32_t nowSeconds() { return g_clock.load()(); }

void setSecondsClock(int32_t (*clock)()) { g_clock.store(clock ? clock : systemSeconds); }

}  // namespace pellora
