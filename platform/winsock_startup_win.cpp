// Windows Sockets must be started before the first socket or resolver call of the process.
#include "platform/socket_address.h"

namespace platform::detail {

bool startSockets() {
  // Started once and never cleaned up: the library stays in use until the process ends, and a
  // cleanup racing a receiver thread's last call would only turn its error into a crash.
  static const bool started = [] {
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
    if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
      ::WSACleanup();
      return false;
    }
    return true;
  }();
  return started;
}

}  // namespace platform::detail
