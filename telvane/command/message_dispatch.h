#pragma once
// The one dispatch of the front end's thread: every posted message goes to the handler routed for
// its number. Controllers (the search, the Modify IP command, the upgrade) register the numbers
// they continue on; login results go to the handler of the login action pending when they
// arrive, so whichever command started a login receives its result.
#include <cstdint>
#include <functional>
#include <map>

#include "telvane/command/message.h"

namespace telvane {

// What the next login result continues (the main window's PendingLoginAction).
enum class PendingLogin : int32_t {
  None = -1,
  QuilletModify = 1,   // the Quillet continuation of Modify IP
  QuilletUpgrade = 2,  // the upgrade through Quillet
  PelloraChange = 3,   // the network change through Pellora
};

class CMessageDispatch {
 public:
  using Handler = std::function<void(Message&)>;

  // Messages numbered `id` go to `handler`; a later route for the same number replaces it.
  // `owner` tags the route for removeRoutes().
  void route(uint32_t id, const void* owner, Handler handler);
  // WM_APP_LOGIN_OK and WM_APP_LOGIN_FAILED go to `handler` while `action` is pending.
  void routeLogin(PendingLogin action, const void* owner, Handler handler);
  // Removes every route `owner` registered (a controller calls it when it goes away).
  void removeRoutes(const void* owner);

  void setPendingLogin(PendingLogin action) { pendingLogin_ = action; }
  PendingLogin pendingLogin() const { return pendingLogin_; }

  // Runs the handler the message is routed to. Returns false when nobody takes it; the message
  // and what it owns are then freed by the caller as usual.
  bool dispatch(Message& message);

 private:
  struct Route {
    const void* owner;
    Handler handler;
  };
  std::map<uint32_t, Route> routes_;
  std::map<PendingLogin, Route> loginRoutes_;
  PendingLogin pendingLogin_ = PendingLogin::None;
};

}  // namespace telvane
