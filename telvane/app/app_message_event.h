#pragma once
// A window message carried as a Qt event: the event type is the message number.
#include <QEvent>
#include <cstdint>

namespace telvane {

class AppMessageEvent : public QEvent {
 public:
  AppMessageEvent(uint32_t message, uintptr_t wParam, intptr_t lParam);
  // A record copy that travels with an ONVIF result belongs to the receiver; when the event is
  // dropped without being handled (the window went away first) it is freed here.
  ~AppMessageEvent() override;

  uint32_t message() const { return static_cast<uint32_t>(type()); }
  uintptr_t wParam() const { return wParam_; }
  intptr_t lParam() const { return lParam_; }
  // The handler takes over what wParam points to.
  uintptr_t takeWParam();

 private:
  uintptr_t wParam_;
  intptr_t lParam_;
  bool owned_;
};

}  // namespace telvane
