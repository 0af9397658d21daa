#pragma once
// The login state of the device libraries, one per front end (the main window, a telvane-cli run):
// what the next login result continues, the open Pellora and Quillet sessions, the upgrade's login
// flag and state, and the progress value that the Quillet callback leaves for the front end.
// Everything but the progress value belongs to the front end's thread.
#include <atomic>
#include <cstdint>

namespace telvane {

// What the next login result continues (PendingLoginAction).
inline constexpr int32_t kPendingNone = -1;
inline constexpr int32_t kPendingQuilletModify = 1;  // the Quillet continuation of Modify IP
inline constexpr int32_t kPendingUpgrade = 2;        // the upgrade through Quillet
inline constexpr int32_t kPendingPelloraModify = 3;  // the network change through Pellora

struct LoginSessions {
  int32_t pendingLoginAction = kPendingNone;
  int32_t pelloraSession = 0;  // 0: none
  int32_t quilletSession = 0;  // 0: none
  int32_t loginFlag = -1;      // set by the upgrade: 0 or 1
  // 0, 1 or 2 after messages 16026-16028; -1 once a progress or failure notice was handled.
  int32_t upgradeState = 0;
  // Stored by the Quillet callback on its own thread just before it posts 16026; read by the
  // front end's thread when that message arrives.
  std::atomic<int32_t> quilletProgress{0};

  LoginSessions() = default;
  LoginSessions(const LoginSessions&) = delete;
  LoginSessions& operator=(const LoginSessions&) = delete;
};

}  // namespace telvane
