/*
 * Holds the active Dorastel table as an atomic pointer that starts at, and falls back to, the
 * real-library defaults.
 */
#include "pellora/dorastel_calls.h"

#include <atomic>

namespace pellora {

namespace {

const DorastelCalls kReal{};
std::atomic<const DorastelCalls*> g_calls{&kReal};

}  // namespace

const DorastelCalls& dorastel() { return *g_calls.load(); }

void setDorastelCalls(const DorastelCalls* calls) { g_calls.store(calls ? calls : &kReal); }

}  // namespace pellora
