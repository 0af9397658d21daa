#include "telvane/discovery/onvif_search.h"

#include <memory>
#include <new>

namespace telvane {

void onvifSearchCallback(const OnvifResult* record, void* user) {
  auto* target = static_cast<IMessageTarget*>(user);
  if (!target) return;
  if (!record) {
    target->post(Message::onvifSearchEnded());
    return;
  }
  // The record is valid only during this call: the message carries its own copy.
  std::unique_ptr<OnvifResult> copy(new (std::nothrow) OnvifResult(*record));
  if (!copy) return;
  target->post(Message::onvifDevice(std::move(copy)));
}

}  // namespace telvane
