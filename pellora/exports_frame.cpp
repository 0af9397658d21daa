// Start-up, clean-up, timing and the ONVIF device search.
#include <new>

#include "pellora/miravon_calls.h"
#include "pellora/pellora.h"
#include "pellora/pellora_state.h"
#include "pellora/search_bridge.h"

using pellora::miravon;

extern "C" {

PELLORA_API int32_t ZT_NET_Startup(void) {
  // The global lock exists for the whole life of the library (pellora_state.cpp).
  miravon().netAccessInitialize(0);
  // The export returns 1 whatever the initialization call returned.
  return 1;
}

PELLORA_API int32_t ZT_NET_Cleanup(void) { return miravon().netAccessCleanup(0); }

PELLORA_API int32_t ZT_NET_SetWaitTime(int32_t waitSeconds, int32_t loginAttemptLimit, int32_t loginRetrySeconds) {
  // The attempt limit and retry interval go to setLoginTiming as well as to Miravon.
  pellora::setLoginTiming({loginAttemptLimit, loginRetrySeconds});
  return miravon().setWaitTime(0, waitSeconds, loginAttemptLimit, loginRetrySeconds);
}

PELLORA_API void* ZT_NET_StartSearchDevice(int32_t flag, ZT_NET_SearchCallback callback, void* user) {
  // The context is both the bridge callback's context and the returned handle, and it lives until
  // ZT_NET_StopSearchDevice deletes it. nothrow turns an allocation failure into a null handle.
  auto* search = new (std::nothrow) pellora::SearchContext{callback, user, 0};
  if (!search) return nullptr;
  int32_t descriptor[QV_SEARCH_DESCRIPTOR_WORDS] = {};
  miravon().startSearchDevice(descriptor, flag, pellora::bridgeSearchCallback, search);
  // Miravon leaves the identifier 0 when no search could start, and the context is returned even
  // then.
  search->searchId = descriptor[QV_SEARCH_DESCRIPTOR_ID];
  return search;
}

PELLORA_API void* ZT_NET_StartSearchDeviceRange(uint32_t first, uint32_t last, int32_t perSecond,
                                                ZT_NET_SearchCallback callback, void* user) {
  // Checked before allocating, because Miravon would refuse this range anyway.
  if (first > last) return nullptr;
  auto* search = new (std::nothrow) pellora::SearchContext{callback, user, 0};
  if (!search) return nullptr;
  int32_t descriptor[QV_SEARCH_DESCRIPTOR_WORDS] = {};
  miravon().startSearchDeviceRange(descriptor, first, last, perSecond, pellora::bridgeSearchCallback, search);
  search->searchId = descriptor[QV_SEARCH_DESCRIPTOR_ID];
  return search;
}

PELLORA_API int32_t ZT_NET_StopSearchDevice(void* searchHandle) {
  auto* search = static_cast<pellora::SearchContext*>(searchHandle);
  if (!search) return 0;  // nothing was started under a null handle
  int32_t descriptor[QV_SEARCH_DESCRIPTOR_WORDS] = {};
  // Only the identifier word names the search. Once stopSearchDevice returns, no callback of that
  // search follows, so the context can be freed.
  descriptor[QV_SEARCH_DESCRIPTOR_ID] = search->searchId;
  miravon().stopSearchDevice(descriptor);
  delete search;
  return 0;
}

}  // extern "C"
