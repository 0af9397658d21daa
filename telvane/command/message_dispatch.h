#pragma once
// The one dispatch of the front end's thread: every posted message goes to the handler routed for
// its number. Controllers (the search, the Modify IP command, the upgrade) register the numbers
// they continue on; login results go to the handler of the login action pending when they
// arrive, so whichever command started a login receives its result.
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "telvane/command/login_sessions.h"
#include "telvane/command/message.h"

namespace telvane {

// The values of LoginSessions::pendingLoginAction, as the login routes are keyed.
enum class PendingLogin : int32_t {
  None = kPendingNone,
  QuilletModify = kPendingQuilletModify,
  QuilletUpgrade = kPendingUpgrade,
  PelloraChange = kPendingPelloraModify,
};

class CMessageDispatch {
 public:
  using Handler = std::function<void(Message&)>;

  // Login results follow `sessions.pendingLoginAction`, which the commands set when they log in;
  // the dispatch keeps no copy of it.
  explicit CMessageDispatch(LoginSessions& sessions) : sessions_(sessions) {}
  CMessageDispatch(const CMessageDispatch&) = delete;
  CMessageDispatch& operator=(const CMessageDispatch&) = delete;

  // Messages numbered `id` go to `handler`; a later route for the same number replaces it.
  // `owner` tags the route for removeRoutes().
  void route(uint32_t id, const void* owner, Handler handler);
  // Messages numbered `id` are first offered to `handler`, which returns whether it took them;
  // offers are made in the order they were registered, and a message no offer takes goes on to
  // the route for its number (login results: to the route of the pending login action). For a message that concerns
  // more than one command (a lost library link): each says whether it is its own.
  using Offer = std::function<bool(Message&)>;
  void offer(uint32_t id, const void* owner, Offer handler);
  // WM_APP_LOGIN_OK and WM_APP_LOGIN_FAILED go to `handler` while `action` is pending.
  void routeLogin(PendingLogin action, const void* owner, Handler handler);
  // Removes every route `owner` registered (a controller calls it when it goes away).
  void removeRoutes(const void* owner);

  void setPendingLogin(PendingLogin action) { sessions_.pendingLoginAction = static_cast<int32_t>(action); }
  PendingLogin pendingLogin() const { return static_cast<PendingLogin>(sessions_.pendingLoginAction); }
  LoginSessions& sessions() { return sessions_; }

  // Runs the handler the message is routed to. Returns false when nobody takes it; the message
  // and what it owns are then freed by the caller as usual.
  bool dispatch(Message& message);

 private:
  struct Route {
    const void* owner;
    Handler handler;
  };
  struct OfferRoute {
    uint32_t id;
    const void* owner;
    Offer handler;
  };
  std::map<uint32_t, Route> routes_;
  std::vector<OfferRoute> offers_;
  std::map<PendingLogin, Route> loginRoutes_;
  LoginSessions& sessions_;
};

}  // namespace telvane
