#pragma once
// The Miravon functions the exports call, reached through one table so that tests can put a
// fake ONVIF library behind the exports. The device calls default to the real library, so a
// table written for the search alone still has them.
#include "pellora/outside/miravon.h"

namespace pellora {

struct MiravonCalls {
  int32_t (*netAccessInitialize)(int32_t);
  int32_t (*netAccessCleanup)(int32_t);
  int32_t (*setWaitTime)(int32_t, int32_t, int32_t, int32_t);
  int32_t (*startSearchDevice)(int32_t*, int32_t, QvSearchCallback, void*);
  int32_t (*stopSearchDevice)(int32_t*);
  int32_t (*connectDevice)(QvDeviceDescriptor*) = QvConnectDevice;
  int32_t (*disConnectDevice)(QvDeviceDescriptor*) = QvDisConnectDevice;
  int32_t (*setNetParam)(QvDeviceDescriptor*, int32_t, void*, int32_t, int32_t, int32_t) = QvSetNetParam;
  int32_t (*ptzControl)(QvDeviceDescriptor*, QvLiveViewDescriptor*, int32_t*) = QvPtzControl;
  int32_t (*setAutoConnect)(QvDeviceDescriptor*, int32_t) = QvSetAutoConnect;
  int32_t (*setMessageCallback)(QvDeviceDescriptor*, QvMessageCallback, void*) = QvSetMessageCallback;
  int32_t (*openRealplay)(QvDeviceDescriptor*, QvLiveViewDescriptor*, QvRealplayCallback, void*) = QvOpenRealplay;
  int32_t (*closeRealplay)(QvDeviceDescriptor*, QvLiveViewDescriptor*) = QvCloseRealplay;
  int32_t (*startSearchDeviceRange)(int32_t*, uint32_t, uint32_t, int32_t, QvSearchCallback,
                                    void*) = QvStartSearchDeviceRange;
};

const MiravonCalls& miravon();
// Replaces the table (nullptr restores the real library). For tests only.
void setMiravonCalls(const MiravonCalls* calls);

}  // namespace pellora
