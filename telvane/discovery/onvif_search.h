#pragma once
// The ONVIF search through Pellora: the calls that start and stop it, and the callback that
// carries each result to the front end's thread as message 1028.
#include <cstdint>
#include <functional>

#include "pellora/pellora.h"
#include "telvane/command/message.h"

namespace telvane {

// Pellora's search callback. `user` is the IMessageTarget* to post to. A result is copied and
// posted as message 1028 owning its copy; the end of the search posts 1028 with OnvifSearchEnded.
void onvifSearchCallback(const OnvifResult* record, void* user);

// The bridge library's search calls; tests put counting or scripted ones in their place.
struct OnvifSearchCalls {
  std::function<void*(int32_t flag, ZT_NET_SearchCallback callback, void* user)> start = ZT_NET_StartSearchDevice;
  std::function<int32_t(void* handle)> stop = ZT_NET_StopSearchDevice;
  // The same search probing each address of a range by unicast; stopped through `stop`.
  std::function<void*(uint32_t first, uint32_t last, int32_t perSecond, ZT_NET_SearchCallback callback, void* user)>
      startRange = ZT_NET_StartSearchDeviceRange;
};

}  // namespace telvane
