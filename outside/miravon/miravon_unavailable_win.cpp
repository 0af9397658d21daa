// The Windows build of Miravon: its ONVIF client needs libcurl, pugixml, OpenSSL and FFmpeg, of
// which Debian ships no MinGW build, so this library starts but reaches no device. Every request
// reports the failure its contract gives for a device that cannot be reached; a search ends
// without a device.
#include <map>
#include <mutex>
#include <thread>

#include "pellora/outside/miravon.h"

namespace {
std::mutex g_searchesLock;
std::map<int32_t, std::thread> g_searches;  // end reports not yet collected by a stop
int32_t g_lastSearchId = 0;
}  // namespace

extern "C" {

MIRAVON_API int32_t QvNetAccessInitialize(int32_t) { return 0; }
MIRAVON_API int32_t QvNetAccessCleanup(int32_t) { return 0; }
MIRAVON_API int32_t QvSetWaitTime(int32_t, int32_t, int32_t, int32_t) { return 0; }

// A search finds nothing and ends at once: its end report comes on a thread of its own (never
// inside the start call, as with a search that ran), so that the caller stops waiting for it.
MIRAVON_API int32_t QvStartSearchDevice(int32_t descriptor[QV_SEARCH_DESCRIPTOR_WORDS], int32_t,
                                        QvSearchCallback callback, void* context) {
  if (!descriptor) return -1;
  std::lock_guard guard(g_searchesLock);
  const int32_t id = ++g_lastSearchId > 0 ? g_lastSearchId : (g_lastSearchId = 1);
  descriptor[QV_SEARCH_DESCRIPTOR_ID] = id;
  try {
    g_searches[id] = std::thread([id, callback, context] {
      if (callback) callback(id, QV_SEARCH_ENDED, nullptr, context);
    });
  } catch (...) {
    descriptor[QV_SEARCH_DESCRIPTOR_ID] = 0;
    return -1;
  }
  return 0;
}

// A range search finds nothing either; a reversed range starts nothing, as its contract says.
MIRAVON_API int32_t QvStartSearchDeviceRange(int32_t descriptor[QV_SEARCH_DESCRIPTOR_WORDS], uint32_t first,
                                             uint32_t last, int32_t, QvSearchCallback callback, void* context) {
  if (first > last) return -1;
  return QvStartSearchDevice(descriptor, 0, callback, context);
}

MIRAVON_API int32_t QvStopSearchDevice(int32_t descriptor[QV_SEARCH_DESCRIPTOR_WORDS]) {
  if (!descriptor) return -1;
  std::thread reporter;
  {
    std::lock_guard guard(g_searchesLock);
    auto it = g_searches.find(descriptor[QV_SEARCH_DESCRIPTOR_ID]);
    if (it == g_searches.end()) return -1;
    reporter = std::move(it->second);
    g_searches.erase(it);
  }
  // After return no callback of that search is made any more.
  if (reporter.joinable()) reporter.join();
  return 0;
}

MIRAVON_API int32_t QvConnectDevice(QvDeviceDescriptor*) { return -1; }
MIRAVON_API int32_t QvDisConnectDevice(QvDeviceDescriptor*) { return -1; }
MIRAVON_API int32_t QvSetNetParam(QvDeviceDescriptor*, int32_t, void*, int32_t, int32_t, int32_t) { return -1; }
MIRAVON_API int32_t QvGetNetParam(QvDeviceDescriptor*, int32_t, void*) { return -1; }
MIRAVON_API int32_t QvPtzControl(QvDeviceDescriptor*, QvLiveViewDescriptor*, int32_t[3]) { return -1; }
MIRAVON_API int32_t QvSetAutoConnect(QvDeviceDescriptor*, int32_t) { return -1; }
MIRAVON_API int32_t QvSetMessageCallback(QvDeviceDescriptor*, QvMessageCallback, void*) { return -1; }
MIRAVON_API int32_t QvOpenRealplay(QvDeviceDescriptor*, QvLiveViewDescriptor*, QvRealplayCallback, void*) { return -1; }
MIRAVON_API int32_t QvCloseRealplay(QvDeviceDescriptor*, QvLiveViewDescriptor*) { return -1; }

}  // extern "C"
