#pragma once
// Records the events a Quillet session delivers, for the tests that drive the library against the
// simulated devices.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "outside/quillet/quillet.h"

namespace quillettest {

struct Event {
  int32_t session = 0;
  int32_t code = 0;
  std::optional<int32_t> percent;
  bool onCallerThread = false;
};

class EventLog {
 public:
  static void callback(int32_t session, int32_t code, void* parameter, void* user) {
    auto* self = static_cast<EventLog*>(user);
    std::lock_guard guard(self->lock_);
    Event e{session, code, std::nullopt, std::this_thread::get_id() == self->callerThread_};
    if (parameter) e.percent = *static_cast<int32_t*>(parameter);
    self->events_.push_back(e);
    self->changed_.notify_all();
  }

  // Waits until an event with `code` has arrived.
  bool waitFor(int32_t code, int timeoutMs = 10000) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
      for (const Event& e : events_)
        if (e.code == code) return true;
      return false;
    });
  }
  // Waits until one of the codes has arrived (the end of an upgrade).
  bool waitForAny(std::initializer_list<int32_t> codes, int timeoutMs = 10000) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
      for (const Event& e : events_)
        for (int32_t c : codes)
          if (e.code == c) return true;
      return false;
    });
  }
  std::vector<Event> events() {
    std::lock_guard guard(lock_);
    return events_;
  }
  std::vector<int32_t> codes() {
    std::vector<int32_t> out;
    for (const Event& e : events()) out.push_back(e.code);
    return out;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  std::thread::id callerThread_ = std::this_thread::get_id();
};

// The record Telvane fills: the web port with portKind QV_PORT_WEB; tests that reach a service
// on another port give it directly.
inline QuilletLoginInfo loginRecord(const std::string& address, int32_t port, int32_t portKind, const std::string& user,
                                    const std::string& password, EventLog& log, uint8_t loginFlag = 0) {
  QuilletLoginInfo info;
  std::memset(&info, 0, sizeof info);
  std::strncpy(info.address, address.c_str(), sizeof info.address - 1);
  info.port = port;
  info.portKind = portKind;
  std::strncpy(info.userName, user.c_str(), sizeof info.userName - 1);
  std::strncpy(info.password, password.c_str(), sizeof info.password - 1);
  info.version = 1;
  info.loginFlag = loginFlag;
  info.user = &log;
  info.callback = &EventLog::callback;
  return info;
}

}  // namespace quillettest
