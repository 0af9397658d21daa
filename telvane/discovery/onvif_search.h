#pragma once
// The ONVIF search through Pellora, as the main window runs it: the callback that carries each
// result to the UI thread as message 1028, and the helpers around the record copies.
#include <cstdint>

#include "pellora/pellora.h"
#include "telvane/discovery/window_messages.h"

namespace telvane {

// Pellora's search callback. `user` is the IMessageTarget* to post to. A result is copied into a
// new 1192-byte block posted as message 1028 (wParam = the copy, lParam 0); the receiver owns it
// and releases it with freeOnvifRecordCopy. The end of the search posts 1028 with wParam 0 and
// lParam 1.
void onvifSearchCallback(const OnvifResult* record, void* user);

inline constexpr intptr_t kOnvifSearchEnded = 1;

void freeOnvifRecordCopy(uintptr_t wParam);

}  // namespace telvane
