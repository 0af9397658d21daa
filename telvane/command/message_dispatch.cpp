/*
 * Keeps three tables of handlers: number routes, offers in the order they were registered, and
 * login routes keyed by the pending login action. dispatch() tries any offers for the message's
 * number first. It then sends the two login results only to the route of the action pending at
 * that moment, and every other number to its number route. removeRoutes() clears one owner's
 * entries from all three tables.
 */
#include "telvane/command/message_dispatch.h"

#include <iterator>

namespace telvane {

void CMessageDispatch::route(uint32_t id, const void* owner, Handler handler) {
  routes_[id] = Route{owner, std::move(handler)};
}

void CMessageDispatch::offer(uint32_t id, const void* owner, Offer handler) {
  offers_.push_back(OfferRoute{id, owner, std::move(handler)});
}

void CMessageDispatch::routeLogin(PendingLogin action, const void* owner, Handler handler) {
  loginRoutes_[action] = Route{owner, std::move(handler)};
}

void CMessageDispatch::removeRoutes(const void* owner) {
  std::erase_if(routes_, [owner](const auto& entry) { return entry.second.owner == owner; });
  std::erase_if(loginRoutes_, [owner](const auto& entry) { return entry.second.owner == owner; });
  std::erase_if(offers_, [owner](const OfferRoute& offer) { return offer.owner == owner; });
}

bool CMessageDispatch::dispatch(Message& message) {
  // Copies: a handler may change the offers and routes while it runs.
  std::vector<Offer> offers;
  for (const OfferRoute& offer : offers_)
    if (offer.id == message.id) offers.push_back(offer.handler);
  for (Offer& offer : offers)
    if (offer(message)) return true;
  // Login results never fall through to routes_: with no login route for the pending action,
  // dispatch returns false even if a number route for 16024 or 16025 exists.
  const bool login = message.id == WM_APP_LOGIN_OK || message.id == WM_APP_LOGIN_FAILED;
  if (login) {
    auto it = loginRoutes_.find(pendingLogin());
    if (it == loginRoutes_.end()) return false;
    // A copy: the handler may replace or remove its own route.
    Handler handler = it->second.handler;
    handler(message);
    return true;
  }
  auto it = routes_.find(message.id);
  if (it == routes_.end()) return false;
  Handler handler = it->second.handler;
  handler(message);
  return true;
}

}  // namespace telvane
