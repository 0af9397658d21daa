// The one dispatch: routes by message number, login results by the pending login action, routes
// removed with their owner, and payloads that free themselves when nobody takes them.
#include "telvane/command/message_dispatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace telvane;

namespace {

// Collects one "who:id" line per handled message, so a test can see which handler ran, for which
// message number and in what order.
struct Log {
  std::vector<std::string> lines;
  // The returned handler captures this Log by pointer, so the Log must outlive every route that
  // uses it. Each test keeps both in the same scope.
  CMessageDispatch::Handler handler(const std::string& who) {
    return [this, who](Message& m) { lines.push_back(who + ":" + std::to_string(m.id)); };
  }
};

}  // namespace

// Plain messages go by their number. Login OK and failed go to the route registered for the
// pending login action. With nothing pending, a login result stays unhandled even though login
// routes exist.
TEST(MessageDispatch, RoutesByNumberAndLoginResultsByThePendingAction) {
  LoginSessions sessions;
  CMessageDispatch dispatch(sessions);
  Log log;
  // These ints serve only as owner addresses. modify owns two login routes, and upgrade owns both
  // a number route and a login route.
  int search = 0, modify = 0, upgrade = 0;
  dispatch.route(WM_APP_REPLY, &search, log.handler("search"));
  dispatch.route(WM_APP_UPGRADE_STATE0, &upgrade, log.handler("upgrade"));
  dispatch.routeLogin(PendingLogin::PelloraChange, &modify, log.handler("modify-pellora"));
  dispatch.routeLogin(PendingLogin::QuilletModify, &modify, log.handler("modify-quillet"));
  dispatch.routeLogin(PendingLogin::QuilletUpgrade, &upgrade, log.handler("upgrade-login"));

  struct Case {
    PendingLogin pending;
    uint32_t id;
    bool handled;
    const char* line;
  };
  // Each row sets the pending action, dispatches one message, and expects the return value plus at
  // most one logged line. WM_APP_PARAM_REPLY has no route, so it is unhandled.
  const Case cases[] = {
      {PendingLogin::None, WM_APP_REPLY, true, "search:1025"},
      {PendingLogin::None, WM_APP_PARAM_REPLY, false, nullptr},
      {PendingLogin::None, WM_APP_LOGIN_OK, false, nullptr},
      {PendingLogin::PelloraChange, WM_APP_LOGIN_OK, true, "modify-pellora:16024"},
      {PendingLogin::PelloraChange, WM_APP_LOGIN_FAILED, true, "modify-pellora:16025"},
      {PendingLogin::QuilletModify, WM_APP_LOGIN_FAILED, true, "modify-quillet:16025"},
      {PendingLogin::QuilletUpgrade, WM_APP_LOGIN_OK, true, "upgrade-login:16024"},
      {PendingLogin::QuilletUpgrade, WM_APP_UPGRADE_STATE0, true, "upgrade:16026"},
  };
  // The log is cleared on each pass so a row's expectation covers only its own dispatch.
  for (const Case& c : cases) {
    log.lines.clear();
    dispatch.setPendingLogin(c.pending);
    // setPendingLogin writes the enum's integer value into the sessions, so the dispatch and the
    // commands read one shared pending value.
    EXPECT_EQ(sessions.pendingLoginAction, static_cast<int32_t>(c.pending))
        << "one pending login, kept by the sessions";
    Message m = Message::plain(c.id);
    // In the last row the upgrade state message still goes by its number while a Quillet upgrade
    // login is pending.
    EXPECT_EQ(dispatch.dispatch(m), c.handled) << c.id;
    if (c.line) {
      EXPECT_EQ(log.lines, std::vector<std::string>{c.line});
    } else {
      EXPECT_TRUE(log.lines.empty()) << c.id;
    }
  }
}

// The dispatch reads the pending action from the sessions when a message arrives. A command that
// writes sessions.pendingLoginAction directly therefore steers login results without calling
// setPendingLogin.
TEST(MessageDispatch, LoginResultsFollowWhatTheCommandsWriteIntoTheSessions) {
  LoginSessions sessions;
  CMessageDispatch dispatch(sessions);
  Log log;
  int modify = 0, upgrade = 0;
  dispatch.routeLogin(PendingLogin::PelloraChange, &modify, log.handler("modify"));
  dispatch.routeLogin(PendingLogin::QuilletUpgrade, &upgrade, log.handler("upgrade"));
  // Fresh sessions start with nothing pending.
  EXPECT_EQ(dispatch.pendingLogin(), PendingLogin::None);
  // The commands set the pending action in the sessions they were given, not in the dispatch.
  sessions.pendingLoginAction = kPendingPelloraModify;
  // kPendingPelloraModify selects the route registered as PelloraChange, and kPendingUpgrade
  // selects QuilletUpgrade.
  Message ok = Message::plain(WM_APP_LOGIN_OK);
  EXPECT_TRUE(dispatch.dispatch(ok));
  sessions.pendingLoginAction = kPendingUpgrade;
  Message failed = Message::plain(WM_APP_LOGIN_FAILED);
  EXPECT_TRUE(dispatch.dispatch(failed));
  sessions.pendingLoginAction = kPendingQuilletModify;
  // QuilletModify is pending, but only PelloraChange and QuilletUpgrade were routed. So the reused
  // OK message is unhandled and logs nothing.
  EXPECT_FALSE(dispatch.dispatch(ok)) << "nobody routed the Quillet modify";
  EXPECT_EQ(log.lines, (std::vector<std::string>{"modify:16024", "upgrade:16025"}));
}

// Routing a number again replaces the earlier handler. removeRoutes drops every number route and
// login route of one owner and leaves the others in place.
TEST(MessageDispatch, LaterRouteReplacesAndOwnersTakeTheirRoutesAway) {
  LoginSessions sessions;
  CMessageDispatch dispatch(sessions);
  Log log;
  int first = 0, second = 0;
  dispatch.route(WM_APP_ONVIF_DEVICE, &first, log.handler("first"));
  // This replaces first's ONVIF route. After it, first still owns the DISCONNECTED route and a
  // QuilletUpgrade login route.
  dispatch.route(WM_APP_ONVIF_DEVICE, &second, log.handler("second"));
  dispatch.route(WM_APP_DISCONNECTED, &first, log.handler("first"));
  dispatch.routeLogin(PendingLogin::QuilletUpgrade, &first, log.handler("first"));
  // A search-ended message carries the ONVIF device number (1028 in the expected line), so it
  // reaches second's replacement route.
  Message m = Message::onvifSearchEnded();
  dispatch.dispatch(m);
  EXPECT_EQ(log.lines, std::vector<std::string>{"second:1028"});

  // This removes both of first's routes, the number route and the login route, in one call.
  dispatch.removeRoutes(&first);
  dispatch.setPendingLogin(PendingLogin::QuilletUpgrade);
  Message disconnected = Message::plain(WM_APP_DISCONNECTED);
  Message login = Message::plain(WM_APP_LOGIN_OK);
  EXPECT_FALSE(dispatch.dispatch(disconnected));
  EXPECT_FALSE(dispatch.dispatch(login));
  EXPECT_TRUE(dispatch.dispatch(m)) << "the other owner's route stays";
}

// A handler removes its own route while dispatch is running it. The dispatch must survive this,
// and the next dispatch of the same message finds no route, so calls stays at 1.
TEST(MessageDispatch, AHandlerMayRemoveItsOwnRouteWhileItRuns) {
  LoginSessions sessions;
  CMessageDispatch dispatch(sessions);
  int owner = 0;
  int calls = 0;
  dispatch.route(WM_APP_REPLY, &owner, [&](Message&) {
    ++calls;
    dispatch.removeRoutes(&owner);
  });
  Message m = Message::replyNotice(WM_APP_REPLY, true);
  EXPECT_TRUE(dispatch.dispatch(m));
  EXPECT_FALSE(dispatch.dispatch(m));
  EXPECT_EQ(calls, 1);
}

// get<T> returns a pointer to the payload when it holds a T and nullptr otherwise. Each factory
// sets the message number to match.
TEST(Message, PayloadsAreTypedAndOwnTheirRecords) {
  auto record = std::make_unique<OnvifResult>();
  record->httpPort = 8080;
  Message device = Message::onvifDevice(std::move(record));
  EXPECT_EQ(device.id, WM_APP_ONVIF_DEVICE);
  // The device payload is a unique_ptr, so get yields a pointer to that unique_ptr, which is
  // dereferenced twice below.
  ASSERT_NE(device.get<std::unique_ptr<OnvifResult>>(), nullptr);
  EXPECT_EQ((*device.get<std::unique_ptr<OnvifResult>>())->httpPort, 8080);
  EXPECT_EQ(device.get<OnvifSearchEnded>(), nullptr);
  // Moving a Message carries the owned record into the target.
  Message moved = std::move(device);
  EXPECT_NE(moved.get<std::unique_ptr<OnvifResult>>(), nullptr);

  // A found device and the end of a search share one number and differ only by payload type.
  Message ended = Message::onvifSearchEnded();
  EXPECT_EQ(ended.id, WM_APP_ONVIF_DEVICE);
  EXPECT_NE(ended.get<OnvifSearchEnded>(), nullptr);

  Message reminder = Message::replyNotice(WM_APP_PARAM_REPLY, false);
  ASSERT_NE(reminder.get<ReplyNotice>(), nullptr);
  EXPECT_FALSE(reminder.get<ReplyNotice>()->carriesReply);

  Message progress = Message::upgradeEvent(WM_APP_UPGRADE_STATE0, 42);
  ASSERT_NE(progress.get<UpgradeEvent>(), nullptr);
  EXPECT_EQ(progress.get<UpgradeEvent>()->value, 42);
}

// Offers run before the number's route. An offer returning true takes the message and ends the
// dispatch; false passes it on to the next offer, then to the route.
TEST(MessageDispatch, OffersComeBeforeTheRouteAndTheFirstTakerEndsThem) {
  LoginSessions sessions;
  CMessageDispatch dispatch(sessions);
  Log log;
  int upgrade = 0, other = 0, modify = 0;
  // The upgrade takes a lost link only while no notice has been handled; another command may
  // take it in some state of its own; the Modify route takes what is left.
  bool otherTakes = false;
  dispatch.route(WM_APP_DISCONNECTED, &modify, log.handler("modify"));
  // The upgrade's offer logs every time it is asked and takes the message only while upgradeState
  // is 0.
  dispatch.offer(WM_APP_DISCONNECTED, &upgrade, [&](Message& m) {
    log.lines.push_back("upgrade-offered:" + std::to_string(m.id));
    return sessions.upgradeState == 0;
  });
  dispatch.offer(WM_APP_DISCONNECTED, &other, [&](Message&) { return otherTakes; });

  Message lost = Message::plain(WM_APP_DISCONNECTED);
  // upgradeState is 0, so the upgrade takes the message and neither the other offer nor the Modify
  // route runs.
  EXPECT_TRUE(dispatch.dispatch(lost));
  sessions.upgradeState = -1;
  // At -1 the upgrade declines and the other offer declines, so the Modify route runs and the log
  // gains "upgrade-offered" then "modify".
  EXPECT_TRUE(dispatch.dispatch(lost));
  otherTakes = true;
  // The upgrade offer, added first, is still asked and declines. The other offer then takes the
  // message, so Modify logs nothing.
  EXPECT_TRUE(dispatch.dispatch(lost));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"upgrade-offered:16029", "upgrade-offered:16029", "modify:16029",
                                                 "upgrade-offered:16029"}));

  // Offers leave with their owner; messages of other numbers never see them.
  dispatch.removeRoutes(&upgrade);
  // With both offers gone, a lost link goes straight to the Modify route.
  dispatch.removeRoutes(&other);
  log.lines.clear();
  EXPECT_TRUE(dispatch.dispatch(lost));
  Message state = Message::upgradeEvent(WM_APP_UPGRADE_STATE0, 5);
  // No route or offer exists for the upgrade state number, so this dispatch returns false.
  EXPECT_FALSE(dispatch.dispatch(state));
  EXPECT_EQ(log.lines, std::vector<std::string>{"modify:16029"});
}
