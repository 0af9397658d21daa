#pragma once
// The Miravon functions the frame and the search call, reached through one table so that tests
// can put a fake ONVIF library behind the exports.
#include "pellora/outside/miravon.h"

namespace pellora {

struct MiravonCalls {
  int32_t (*netAccessInitialize)(int32_t);
  int32_t (*netAccessCleanup)(int32_t);
  int32_t (*setWaitTime)(int32_t, int32_t, int32_t, int32_t);
  int32_t (*startSearchDevice)(int32_t*, int32_t, QvSearchCallback, void*);
  int32_t (*stopSearchDevice)(int32_t*);
};

const MiravonCalls& miravon();
// Replaces the table (nullptr restores the real library). For tests only.
void setMiravonCalls(const MiravonCalls* calls);

}  // namespace pellora
