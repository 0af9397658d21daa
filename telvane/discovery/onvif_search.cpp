#include "telvane/discovery/onvif_search.h"

#include <cstring>
#include <new>

#include "telvane/discovery/discovery_service.h"

namespace telvane {

static_assert(sizeof(OnvifResult) == kOnvifResultSize, "the ONVIF record is 1192 bytes");

void onvifSearchCallback(const OnvifResult* record, void* user) {
  auto* target = static_cast<IMessageTarget*>(user);
  if (!target) return;
  if (!record) {
    target->post(WM_APP_ONVIF_DEVICE, 0, kOnvifSearchEnded);
    return;
  }
  auto* copy = new (std::nothrow) uint8_t[kOnvifResultSize];
  if (!copy) return;
  std::memcpy(copy, record, kOnvifResultSize);
  // A message that could not be queued would leak its copy: nobody else will free it.
  if (!target->post(WM_APP_ONVIF_DEVICE, reinterpret_cast<uintptr_t>(copy), 0)) delete[] copy;
}

void freeOnvifRecordCopy(uintptr_t wParam) { delete[] reinterpret_cast<uint8_t*>(wParam); }

}  // namespace telvane
