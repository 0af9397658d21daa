// The upgrades through the device libraries: Quillet's login and events as they come back through
// the window's messages, and Brennic's package check, bounded login wait and update progress.
#include <gtest/gtest.h>

#include "telvane/command/window_messages.h"
#include "tests/core/upgrade_test_harness.h"

namespace telvane {
namespace {

using namespace upgradetest;
using Log = std::vector<std::string>;

// Runs the upgrade with a type code that the method table sends to Quillet, so a click goes to the
// fake Quillet login and not to a TCP worker or to Brennic.
class QuilletUpgrade : public UpgradeFixture {
 protected:
  void SetUp() override {
    UpgradeFixture::SetUp();
    // "650" lies in 500–699, which the method table maps to Quillet with a trailing value of 0;
    // that 0 is the last field of the expected login request.
    host.device.type = "650";
  }
};

TEST_F(QuilletUpgrade, StartLogsInWithThePanelAndDeviceValues) {
  // The edits are read in the order package path, user, password; the device's IP text and web
  // port come from the fixture's host.
  frontEnd.controls = {package, "vexar", "pw"};
  EXPECT_TRUE(click().empty());
  ASSERT_EQ(quillet->logins.size(), 1u);
  // The request carries the password, the device's IP text, its web port, the user and the login
  // flag, in that order.
  EXPECT_EQ(quillet->logins[0], (QuilletLoginRequest{"pw", "10.1.0.5", "8080", "vexar", 0}));
  // This value marks the awaited login result as the upgrade's; login messages are taken only
  // while it is set.
  EXPECT_EQ(host.pendingLogin, kPendingLoginUpgrade);
  // 7 is the session the fake login hands out, kept on the host for the later upgrade and logout
  // calls.
  EXPECT_EQ(host.quillet, 7);
  EXPECT_EQ(host.requestedFlag, 1);
  EXPECT_EQ(host.upgradingFlag, 0) << "set only once the library accepts the upgrade";
  EXPECT_TRUE(host.webLogins.empty());
  EXPECT_TRUE(command->busy());
  EXPECT_FALSE(frontEnd.ticking) << "its results come as messages";
}

// One event of the library as the dispatch delivers it.
struct Event {
  uint32_t message;
  // Copied into host.quilletProgress before dispatch, which is where the command reads the
  // percentage; it is zero for messages that carry none.
  int progress = 0;
};

// Each case replays one message sequence after a click and checks the log, the host's flags and
// the fake's upgrade and logout calls. upgradeAnswer is what the fake returns to the upgrade call,
// and session is what its login yields; with a session of 0 no upgrade is asked for. Write entries
// show the three edits joined by "|": after completion, failure or a lost link both package and
// password are empty, and after a refused login only the password is.
TEST_F(QuilletUpgrade, EventSequences) {
  const std::string pkg = "<pkg>";
  struct Case {
    const char* name;
    int upgradeAnswer;
    int32_t session;
    std::vector<Event> events;
    Log expected;
    // stateAfter is 1 after completion, -1 once a failure or a progress notice has come, and 0
    // otherwise.
    int upgradingAfter, requestedAfter, stateAfter;
    size_t upgrades, logouts;
  };
  const Case cases[] = {
      {"progress then completion",
       1,
       7,
       {{WM_APP_LOGIN_OK}, {WM_APP_UPGRADE_STATE0, 45}, {WM_APP_UPGRADE_STATE1}},
       {"progress:Active 45 Upload", "progress:Complete 100 None", "write:|vexar|"},
       0,
       0,
       1,
       1,
       1},
      {"progress then failure",
       1,
       7,
       {{WM_APP_LOGIN_OK}, {WM_APP_UPGRADE_STATE0, 45}, {WM_APP_UPGRADE_STATE2}},
       {"progress:Active 45 Upload", "progress:Active 0 None", "write:|vexar|", "message:Upgrade fail!"},
       0,
       0,
       -1,
       1,
       1},
      {"login refused",
       1,
       7,
       {{WM_APP_LOGIN_FAILED}},
       {"write:<pkg>|vexar|", "message:Password error!"},
       0,
       0,
       0,
       0,
       0},
      {"upgrade not accepted: nothing said, still requested", 0, 7, {{WM_APP_LOGIN_OK}}, {}, 0, 1, 0, 1, 0},
      {"no session: no upgrade call", 1, 0, {{WM_APP_LOGIN_OK}}, {}, 0, 1, 0, 0, 0},
      {"connection lost before any notice",
       1,
       7,
       {{WM_APP_LOGIN_OK}, {WM_APP_DISCONNECTED}},
       {"write:|vexar|", "message:Connect fail!"},
       0,
       0,
       0,
       1,
       1},
      {"connection lost after a progress notice is ignored",
       1,
       7,
       {{WM_APP_LOGIN_OK}, {WM_APP_UPGRADE_STATE0, 10}, {WM_APP_DISCONNECTED}},
       {"progress:Active 10 Upload"},
       1,
       1,
       -1,
       1,
       0},
      {"several progress notices",
       1,
       7,
       {{WM_APP_LOGIN_OK}, {WM_APP_UPGRADE_STATE0, 5}, {WM_APP_UPGRADE_STATE0, 60}, {WM_APP_UPGRADE_STATE1}},
       {"progress:Active 5 Upload", "progress:Active 60 Upload", "progress:Complete 100 None", "write:|vexar|"},
       0,
       0,
       1,
       1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a fresh host, fake and command, so flags, counts and the log never
    // carry over from the case before.
    host = TestHost();
    host.device.oldIp = 0x0A010005;
    host.device.ipText = "10.1.0.5";
    host.device.webPort = "8080";
    // "820" falls in 800–899, the Quillet range with a trailing 1, which is why the login flag
    // checked below is 1 here but 0 for the fixture's "650".
    host.device.type = "820";
    *quillet = FakeQuillet();
    quillet->upgradeAnswer = c.upgradeAnswer;
    quillet->session = c.session;
    frontEnd.controls = {package, "vexar", "secret"};
    frontEnd.log.clear();
    // Rebuilds the command so that it works on the reset host and fake.
    makeCommand();
    click();
    ASSERT_EQ(quillet->logins.size(), 1u);
    EXPECT_EQ(quillet->logins[0].loginFlag, 1);
    for (const Event& e : c.events) {
      host.quilletProgress = e.progress;
      // A lost link after a notice is not the upgrade's: the dispatch offers it on.
      const bool taken = e.message != WM_APP_DISCONNECTED || host.state == 0;
      EXPECT_EQ(command->handleMessage(e.message), taken) << e.message;
    }
    Log expected;
    // Taken by value so the "<pkg>" placeholder can be swapped for the fixture's real package path
    // without touching the const table.
    for (std::string e : c.expected) {
      if (size_t p = e.find(pkg); p != std::string::npos) e.replace(p, pkg.size(), package);
      expected.push_back(e);
    }
    EXPECT_EQ(frontEnd.log, expected);
    EXPECT_EQ(host.upgradingFlag, c.upgradingAfter);
    EXPECT_EQ(host.requestedFlag, c.requestedAfter);
    EXPECT_EQ(host.state, c.stateAfter);
    EXPECT_EQ(quillet->upgrades.size(), c.upgrades);
    // The call contents are checked only when one call is expected, so an empty vector is never
    // indexed.
    if (c.upgrades == 1) {
      EXPECT_EQ(quillet->upgrades[0], (std::pair<int32_t, std::string>{7, package}));
    }
    EXPECT_EQ(quillet->logouts.size(), c.logouts);
    if (c.logouts == 1) {
      EXPECT_EQ(quillet->logouts[0], 7);
      // A logout also clears the host's session back to 0.
      EXPECT_EQ(host.quillet, 0);
    }
  }
}

// The edits change after the click and before the login result, and the upgrade then uses the
// package path as it stands at that moment, not the one from the click.
TEST_F(QuilletUpgrade, LoginContinuationUsesTheEditsAsTheyAreThen) {
  click();
  const std::string other = packages.file("other.bin");
  frontEnd.controls = {other, "vexar", "secret"};
  // Delivers a successful login straight to the continuation, without going through handleMessage.
  command->onLoginResult(1);
  ASSERT_EQ(quillet->upgrades.size(), 1u);
  EXPECT_EQ(quillet->upgrades[0].second, other);
  EXPECT_EQ(host.upgradingFlag, 1);
}

// Once pendingLogin no longer holds the upgrade's value, login and reply messages belong to
// another operation: handleMessage returns false so the dispatch can offer them on, and no upgrade
// call or log entry follows.
TEST_F(QuilletUpgrade, LoginResultsOfOtherOperationsAreNotTaken) {
  click();
  host.pendingLogin = 1;  // a modify's login since
  EXPECT_FALSE(command->handleMessage(WM_APP_LOGIN_OK));
  EXPECT_FALSE(command->handleMessage(WM_APP_LOGIN_FAILED));
  EXPECT_FALSE(command->handleMessage(WM_APP_REPLY));
  EXPECT_TRUE(quillet->upgrades.empty());
  EXPECT_TRUE(frontEnd.log.empty());
}

// While upgradingFlag is set, a click only gets the busy message, whatever method the current type
// code selects; a completion notice at 100 frees the command again.
TEST_F(QuilletUpgrade, NoSecondLoginWhileTheUpgradeRuns) {
  click();
  command->handleMessage(WM_APP_LOGIN_OK);
  ASSERT_EQ(host.upgradingFlag, 1);
  EXPECT_EQ(click(), Log{"message:the device is upgrading!!"});
  // "300" lies in the method table's plain TCP range, so the refusal does not depend on the
  // method.
  host.device.type = "300";  // nor a TCP upgrade of another device
  EXPECT_EQ(click(), Log{"message:the device is upgrading!!"});
  EXPECT_EQ(quillet->logins.size(), 1u);
  EXPECT_TRUE(tcp->runs.empty());
  host.quilletProgress = 100;
  command->handleMessage(WM_APP_UPGRADE_STATE1);
  EXPECT_FALSE(command->busy());
}

// Type "150" is in the Brennic range 100–199. The package name's parts "HX3" and "V2.1" fit the
// firmware text, so by default the file check passes.
class BrennicUpgrade : public UpgradeFixture {
 protected:
  void SetUp() override {
    UpgradeFixture::SetUp();
    host.device.type = "150";
    host.device.firmware = "V2.1.7+HX3000";
    package = packages.file("HX3_V2.1_release.bin");
    frontEnd.controls = {package, "vexar", "secret"};
  }
  // Clicks and lets the login thread's result reach the user-interface thread.
  void clickAndLogIn() {
    click();
    ASSERT_TRUE(frontEnd.waitForPosts(1));
    frontEnd.drain();
  }
};

// A name with its two parts swapped fails the firmware check: the click reports it, leaves the
// request set and starts no login.
TEST_F(BrennicUpgrade, PackageThatDoesNotFitTheFirmware) {
  frontEnd.controls = {packages.file("V2.1_HX3_release.bin"), "vexar", "secret"};
  EXPECT_EQ(click(), Log{"message:Upgrade package error!"});
  EXPECT_EQ(host.requestedFlag, 1) << "stays requested";
  EXPECT_EQ(brennic->loginCount(), 0u);
  EXPECT_FALSE(command->busy());
  // The next click skips the file check, as a request is pending.
  frontEnd.controls = {packages.missing("HX3_V2_gone.bin"), "vexar", "secret"};
  click();
  // The login runs on another thread, so the test waits for it to reach the fake instead of
  // checking at once.
  EXPECT_TRUE(brennic->waitUntil([&] { return brennic->logins.size() == 1; }));
}

// Once the login thread's post is drained, the update runs on server 42, the handle the fake login
// returns, and a tick timer starts to carry progress to the front end.
TEST_F(BrennicUpgrade, LoginThenUpdateWithProgressUntilDone) {
  host.device.ipText = std::string(50, '9');  // cut to 39 bytes for the library
  clickAndLogIn();
  ASSERT_EQ(brennic->loginCount(), 1u);
  EXPECT_EQ(brennic->logins[0], (BrennicLogin{std::string(39, '9'), "vexar", "secret"}));
  ASSERT_EQ(brennic->updates.size(), 1u);
  EXPECT_EQ(brennic->updates[0], (std::pair<BrennicServer, std::string>{42, package}));
  EXPECT_EQ(command->workerFilePath(), package);
  EXPECT_EQ(command->brennicServer(), 42);
  EXPECT_TRUE(frontEnd.ticking);

  const size_t mark = frontEnd.log.size();
  // Called on the library's callback thread, which only records the value.
  brennic->report(40, false);
  EXPECT_EQ(frontEnd.log.size(), mark) << "the callback's thread never touches the front end";
  // The first tick shows 40; the second finds no newer report and adds nothing, so 40 appears in
  // the log only once.
  command->onTick();
  command->onTick();
  // A report of 100 ends the update: its result is posted, and once drained the bar shows the idle
  // look at 99.
  brennic->report(100, false);
  ASSERT_TRUE(frontEnd.waitForPosts(1));
  frontEnd.drain();
  EXPECT_EQ(since(mark), (Log{"progress:Active 40 Upload", "progress:Idle 99 None"}));
  brennic->report(100, true);  // a late report after the ending changes nothing
  command->onTick();
  frontEnd.drain();
  EXPECT_EQ(since(mark).size(), 2u);
  EXPECT_EQ(host.requestedFlag, 1) << "the Brennic path leaves the request set";
  EXPECT_EQ(host.upgradingFlag, 0) << "and never sets upgrading";
  EXPECT_FALSE(frontEnd.ticking);
  EXPECT_FALSE(command->busy());
  EXPECT_TRUE(brennic->closedServers().empty()) << "the server stays open until the panel goes";
  // Shutdown closes the server that the finished update left open.
  command->shutdown();
  EXPECT_EQ(brennic->closedServers(), std::vector<BrennicServer>{42});
}

// An update that ends at 60 is a failure: the bar drops to 0, the package and password edits are
// emptied and, unlike after a refused login, the request is cleared.
TEST_F(BrennicUpgrade, UpdateEndingBelow100IsAFailure) {
  clickAndLogIn();
  const size_t mark = frontEnd.log.size();
  brennic->report(60, false);
  brennic->report(60, true);
  ASSERT_TRUE(frontEnd.waitForPosts(1));
  frontEnd.drain();
  EXPECT_EQ(since(mark), (Log{"progress:Active 0 None", "write:|vexar|", "message:Upgrade failed!"}));
  EXPECT_EQ(host.requestedFlag, 0);
  EXPECT_FALSE(command->busy());
}

// An ending at exactly 100 counts as done and shows the same idle bar as a report of 100 before
// the ending.
TEST_F(BrennicUpgrade, EndedAt100IsDone) {
  clickAndLogIn();
  const size_t mark = frontEnd.log.size();
  brennic->report(100, true);
  ASSERT_TRUE(frontEnd.waitForPosts(1));
  frontEnd.drain();
  EXPECT_EQ(since(mark), Log{"progress:Idle 99 None"});
}

TEST_F(BrennicUpgrade, UpdateThatDoesNotStart) {
  // Any nonzero answer to the update call means the update did not start; the failure then takes
  // the same path as an update ending below 100, and no tick timer is left running.
  brennic->updateAnswer = 5;
  click();
  ASSERT_TRUE(frontEnd.waitForPosts(1));
  const size_t mark = frontEnd.log.size();
  frontEnd.drain();
  EXPECT_EQ(since(mark), (Log{"progress:Active 0 None", "write:|vexar|", "message:Upgrade failed!"}));
  EXPECT_EQ(host.requestedFlag, 0);
  EXPECT_FALSE(command->busy());
  EXPECT_FALSE(frontEnd.ticking);
}

TEST_F(BrennicUpgrade, RefusedLoginIsReportedAtOnce) {
  // A nonzero answer from the fake's login is a refusal: its server is closed at once, no update
  // is asked for, and the request stays set.
  brennic->registerAnswer = 1;
  EXPECT_TRUE(click().empty());
  ASSERT_TRUE(frontEnd.waitForPosts(1));
  frontEnd.drain();
  EXPECT_EQ(frontEnd.log, Log{"message:密码错误"});
  EXPECT_EQ(brennic->closedServers(), std::vector<BrennicServer>{42});
  EXPECT_TRUE(brennic->updates.empty());
  EXPECT_EQ(host.requestedFlag, 1);
  EXPECT_FALSE(command->busy());
}

// hold keeps the fake's login from returning. The timeout is measured on the fixture's clock now
// and checked on each tick, so the test moves that clock by hand and does not wait.
TEST_F(BrennicUpgrade, LoginThatNeverAnswersEndsAfter30Seconds) {
  brennic->hold();
  EXPECT_TRUE(click().empty()) << "the click returns while the login waits";
  ASSERT_TRUE(brennic->waitUntil([&] { return brennic->logins.size() == 1; }));
  EXPECT_TRUE(command->busy());
  EXPECT_TRUE(frontEnd.ticking);

  // The window stays usable meanwhile: another click is answered.
  EXPECT_EQ(click(), Log{"message:the device is upgrading!!"});
  EXPECT_EQ(brennic->loginCount(), 1u);

  // 29999 ms is one short of the limit, so the only message so far is the busy answer to the
  // second click.
  now += std::chrono::milliseconds(29999);
  command->onTick();
  EXPECT_EQ(frontEnd.entries("message:").size(), 1u);
  // At exactly 30000 ms the wait ends with the same message that a refused login gives.
  now += std::chrono::milliseconds(1);
  command->onTick();
  EXPECT_EQ(frontEnd.entries("message:").back(), "message:密码错误");
  EXPECT_FALSE(command->busy());
  EXPECT_FALSE(frontEnd.ticking);

  // The device answers at last: the abandoned login closes its own server and says nothing.
  const size_t mark = frontEnd.log.size();
  // The released login thread finds its attempt abandoned, closes server 42 itself and posts
  // nothing, so draining leaves the log unchanged.
  brennic->release();
  EXPECT_TRUE(brennic->waitUntil([&] { return brennic->closed.size() == 1; }));
  EXPECT_EQ(brennic->closedServers(), std::vector<BrennicServer>{42});
  frontEnd.drain();
  EXPECT_EQ(frontEnd.log.size(), mark);
  EXPECT_TRUE(brennic->updates.empty());

  // And a new attempt can start.
  click();
  EXPECT_TRUE(brennic->waitUntil([&] { return brennic->logins.size() == 2; }));
}

// Destroying the command during the login wait posts no message; after release the login thread
// still closes its server and leaves no work for the user-interface thread.
TEST_F(BrennicUpgrade, ClosingThePanelDuringTheLoginWait) {
  brennic->hold();
  click();
  ASSERT_TRUE(brennic->waitUntil([&] { return brennic->logins.size() == 1; }));
  command.reset();
  EXPECT_TRUE(frontEnd.entries("message:").empty());
  brennic->release();
  EXPECT_TRUE(brennic->waitUntil([&] { return brennic->closed.size() == 1; }));
  EXPECT_EQ(frontEnd.drain(), 0u);
}

TEST_F(BrennicUpgrade, NoSecondUpdateWhileOneRuns) {
  clickAndLogIn();
  // A click while the update runs only gets the busy answer and starts no login.
  EXPECT_EQ(click(), Log{"message:the device is upgrading!!"});
  EXPECT_EQ(brennic->loginCount(), 1u);
  brennic->report(100, true);
  ASSERT_TRUE(frontEnd.waitForPosts(1));
  frontEnd.drain();
  // After the ending a new upgrade closes the old server first.
  clickAndLogIn();
  EXPECT_EQ(brennic->loginCount(), 2u);
  EXPECT_EQ(brennic->closedServers(), std::vector<BrennicServer>{42});
  // The fake hands out server 42 on each login, so the closed list holds 42 once while the update
  // count covers both runs.
  EXPECT_EQ(brennic->updates.size(), 2u);
}

// The path runs past 270 characters, more than the library accepts; this check still runs while a
// request is pending, even though the file check is then skipped.
TEST_F(BrennicUpgrade, PathTooLongForTheLibrary) {
  const std::string longName = "HX3_V2_" + std::string(270, 'a') + ".bin";
  frontEnd.controls = {packages.dir() + "/" + longName, "vexar", "secret"};
  host.requestedFlag = 1;  // the file need not exist for this check
  EXPECT_EQ(click(), Log{"message:Upgrade package error!"});
  EXPECT_EQ(brennic->loginCount(), 0u);
}

}  // namespace
}  // namespace telvane
