/*
 * Keeps an atomic pointer to the Miravon table. kReal supplies the five start-up and search calls
 * and leaves the device calls at their defaults.
 */
#include "pellora/miravon_calls.h"

#include <atomic>

namespace pellora {

namespace {

const MiravonCalls kReal{QvNetAccessInitialize, QvNetAccessCleanup, QvSetWaitTime, QvStartSearchDevice,
                         QvStopSearchDevice};
std::atomic<const MiravonCalls*> g_calls{&kReal};

}  // namespace

const MiravonCalls& miravon() { return *g_calls.load(); }

void setMiravonCalls(const MiravonCalls* calls) { g_calls.store(calls ? calls : &kReal); }

}  // namespace pellora
