#pragma once
// A message handed from a worker or a library callback to the front end's thread: its number
// and a typed payload. Whatever the payload owns belongs to the message, and so to whoever holds
// it: the receiving handler, or nobody once the message is dropped (then it is freed with it).
#include <cstdint>
#include <memory>
#include <variant>

#include "pellora/pellora.h"
#include "telvane/command/window_messages.h"

namespace telvane {

// 1025 and 1027: a receiver queued a reply. Reminders for replies still queued carry false.
struct ReplyNotice {
  bool carriesReply = false;
};

// 1028: the ONVIF search has ended.
struct OnvifSearchEnded {};

// 16026-16028: a value that travels with an upgrade event (the progress percentage of 16026).
struct UpgradeEvent {
  int32_t value = 0;
};

// 1028 with a result carries the record copy as std::unique_ptr<OnvifResult>. Messages that
// carry nothing (6024, 16024, 16025, 16029) hold std::monostate.
using MessagePayload =
    std::variant<std::monostate, ReplyNotice, std::unique_ptr<OnvifResult>, OnvifSearchEnded, UpgradeEvent>;

struct Message {
  uint32_t id = 0;
  MessagePayload payload;

  static Message plain(uint32_t id) { return Message{id, std::monostate{}}; }
  static Message replyNotice(uint32_t id, bool carriesReply) { return Message{id, ReplyNotice{carriesReply}}; }
  static Message onvifDevice(std::unique_ptr<OnvifResult> record) {
    return Message{WM_APP_ONVIF_DEVICE, std::move(record)};
  }
  static Message onvifSearchEnded() { return Message{WM_APP_ONVIF_DEVICE, OnvifSearchEnded{}}; }
  static Message upgradeEvent(uint32_t id, int32_t value) { return Message{id, UpgradeEvent{value}}; }

  // The payload as T, or null when it holds something else.
  template <typename T>
  T* get() {
    return std::get_if<T>(&payload);
  }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&payload);
  }
};

// Where workers and callbacks post. post() may be called from any thread and never blocks on the
// front end; the target takes the message. When it cannot be queued (the front end is going
// away) the message is dropped with what it owns, and post() returns false.
class IMessageTarget {
 public:
  virtual ~IMessageTarget() = default;
  virtual bool post(Message message) = 0;
};

}  // namespace telvane
