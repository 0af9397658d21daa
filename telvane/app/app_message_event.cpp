/*
 * Carries a window message as a Qt event, and frees an ONVIF record copy carried in wParam unless
 * a handler took it first.
 */
#include "telvane/app/app_message_event.h"

#include "telvane/discovery/onvif_search.h"
#include "telvane/discovery/window_messages.h"

namespace telvane {

AppMessageEvent::AppMessageEvent(uint32_t message, uintptr_t wParam, intptr_t lParam)
    : QEvent(static_cast<QEvent::Type>(message)),
      wParam_(wParam),
      lParam_(lParam),
      owned_(message == WM_APP_ONVIF_DEVICE && lParam != kOnvifSearchEnded && wParam != 0) {}

AppMessageEvent::~AppMessageEvent() {
  if (owned_) freeOnvifRecordCopy(wParam_);
}

uintptr_t AppMessageEvent::takeWParam() {
  owned_ = false;
  return wParam_;
}

}  // namespace telvane
