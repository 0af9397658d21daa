// The Upgrade click: its ten checks in order with their messages and resets, the method each type
// code starts, the TCP workers' endings and progress, and the flags that keep a second upgrade
// from starting while one runs.
#include <gtest/gtest.h>

#include "telvane/command/window_messages.h"
#include "telvane/upgrade/tcp_upgrade_result.h"
#include "tests/core/upgrade_test_harness.h"

namespace telvane {
namespace {

using namespace upgradetest;
using Log = std::vector<std::string>;

const std::string kPkg = "<pkg>";

// Searching again from p + to.size() skips the text just inserted, so a replacement that itself
// contains `from` is not replaced again.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

class UpgradeClick : public UpgradeFixture {};

// Each failed check writes back the edits it blanks. A bad package keeps user and password; a
// wrong account blanks the user and focuses control 1030; a long password blanks the password; an
// ONVIF type blanks path and password. Refusals leave both flags at 0, except the upgrading
// message, which leaves upgrading set and sets requested to 1.
TEST_F(UpgradeClick, ChecksInOrderWithTheirMessagesAndResets) {
  const std::string pw31(31, 'p');
  const std::string pw32(32, 'p');
  // The password limit counts UTF-16 units, not bytes. 31 three-byte characters, 93 bytes, pass,
  // while these 16 characters need 32 units and fail.
  std::string cjk31;
  for (int i = 0; i < 31; ++i) cjk31 += "密";
  std::string emoji16;  // 16 characters, 32 UTF-16 units
  for (int i = 0; i < 16; ++i) emoji16 += "\xF0\x9F\x94\x92";
  // Each case is one click. It presets the device address and type code, the three edits as path,
  // user and password, both flags and the web login's answer. It then checks the panel log, the
  // flags afterwards, whether the web interface was asked, and which upgrade path started.
  struct Case {
    const char* name;
    uint32_t oldIp;
    std::string type;
    std::string path;  // "<pkg>" a readable package, "<missing>" none, "<dir>" a directory
    std::string user;
    std::string password;
    int requestedBefore, upgradingBefore, webAnswer;
    Log expected;  // panel log; "<pkg>" stands for the package path
    int requestedAfter, upgradingAfter;
    bool asksWeb;
    const char* starts;  // "", "tcp", "quillet", "brennic"
  };
  // The device address is checked first: 0, or a last octet of 0 or 255, fails even with every
  // edit empty. A pending request skips only the package check, so a missing file then goes
  // straight to a TCP start. The account must be exactly vexar, case and trailing blanks included.
  // For TCP, an empty password is refused before the upgrading check, and even with both flags set
  // it clears them. Quillet passes an empty password to its login and never asks the web
  // interface. A type code beyond 32 bits is still ONVIF.
  const Case cases[] = {
      {"no device yet",
       0,
       "300",
       kPkg,
       "vexar",
       "secret",
       1,
       0,
       1,
       {"message:Please choose the device!"},
       0,
       0,
       false,
       ""},
      {"address ending in .255",
       0x0A0100FF,
       "300",
       kPkg,
       "vexar",
       "secret",
       1,
       0,
       1,
       {"message:Please choose the device!"},
       0,
       0,
       false,
       ""},
      {"address ending in .0, nothing else filled",
       0x0A010000,
       "300",
       "",
       "",
       "",
       0,
       0,
       1,
       {"message:Please choose the device!"},
       0,
       0,
       false,
       ""},
      {"empty path",
       0x0A010005,
       "300",
       "",
       "vexar",
       "secret",
       1,
       0,
       1,
       {"message:Please select file!"},
       0,
       0,
       false,
       ""},
      {"missing package",
       0x0A010005,
       "300",
       "<missing>",
       "vexar",
       "secret",
       0,
       0,
       1,
       {"message:Invalid uploading file!", "write:|vexar|secret"},
       0,
       0,
       false,
       ""},
      {"a directory is no package",
       0x0A010005,
       "300",
       "<dir>",
       "vexar",
       "secret",
       0,
       0,
       1,
       {"message:Invalid uploading file!", "write:|vexar|secret"},
       0,
       0,
       false,
       ""},
      {"missing package while a request is pending: not looked at",
       0x0A010005,
       "300",
       "<missing>",
       "vexar",
       "secret",
       1,
       0,
       1,
       {},
       1,
       1,
       true,
       "tcp"},
      {"account in other case",
       0x0A010005,
       "300",
       kPkg,
       "Vexar",
       "secret",
       0,
       0,
       1,
       {"message:Please enter the administrator account!", "write:<pkg>||secret", "focus:1030"},
       0,
       0,
       false,
       ""},
      {"account with a trailing space",
       0x0A010005,
       "300",
       kPkg,
       "vexar ",
       "secret",
       0,
       0,
       1,
       {"message:Please enter the administrator account!", "write:<pkg>||secret", "focus:1030"},
       0,
       0,
       false,
       ""},
      {"password of 32",
       0x0A010005,
       "300",
       kPkg,
       "vexar",
       pw32,
       0,
       0,
       1,
       {"message:Enter password no more than 31 character!", "write:<pkg>|vexar|"},
       0,
       0,
       false,
       ""},
      {"password of 16 characters in 32 UTF-16 units",
       0x0A010005,
       "300",
       kPkg,
       "vexar",
       emoji16,
       0,
       0,
       1,
       {"message:Enter password no more than 31 character!", "write:<pkg>|vexar|"},
       0,
       0,
       false,
       ""},
      {"password of 31 passes", 0x0A010005, "300", kPkg, "vexar", pw31, 0, 0, 1, {}, 1, 1, true, "tcp"},
      {"31 Chinese characters pass", 0x0A010005, "300", kPkg, "vexar", cjk31, 0, 0, 1, {}, 1, 1, true, "tcp"},
      {"ONVIF device",
       0x0A010005,
       "900",
       kPkg,
       "vexar",
       "secret",
       0,
       0,
       1,
       {"message:Onvif Device does not support to upgrade!!", "write:|vexar|"},
       0,
       0,
       false,
       ""},
      {"ONVIF device beyond 32 bits",
       0x0A010005,
       "99999999999",
       kPkg,
       "vexar",
       "secret",
       0,
       0,
       1,
       {"message:Onvif Device does not support to upgrade!!", "write:|vexar|"},
       0,
       0,
       false,
       ""},
      {"Quillet device while upgrading",
       0x0A010005,
       "500",
       kPkg,
       "vexar",
       "secret",
       0,
       1,
       1,
       {"message:the device is upgrading!!"},
       1,
       1,
       false,
       ""},
      {"Quillet device takes an empty password to its login",
       0x0A010005,
       "800",
       kPkg,
       "vexar",
       "",
       0,
       0,
       1,
       {},
       1,
       0,
       false,
       "quillet"},
      {"TCP device, empty password",
       0x0A010005,
       "300",
       kPkg,
       "vexar",
       "",
       1,
       1,
       1,
       {"write:<pkg>|vexar|", "message:Password error!"},
       0,
       0,
       false,
       ""},
      {"Brennic device, empty password",
       0x0A010005,
       "150",
       kPkg,
       "vexar",
       "",
       0,
       0,
       1,
       {"write:<pkg>|vexar|", "message:Password error!"},
       0,
       0,
       false,
       ""},
      {"TCP device while upgrading",
       0x0A010005,
       "300",
       kPkg,
       "vexar",
       "secret",
       0,
       1,
       1,
       {"message:the device is upgrading!!"},
       1,
       1,
       false,
       ""},
      {"credentials refused by the web interface",
       0x0A010005,
       "300",
       kPkg,
       "vexar",
       "secret",
       0,
       0,
       0,
       {"write:<pkg>|vexar|", "message:Password error!"},
       0,
       0,
       true,
       ""},
      {"TCP device", 0x0A010005, "300", kPkg, "vexar", "secret", 0, 0, 1, {}, 1, 1, true, "tcp"},
      {"Brennic device", 0x0A010005, "150", kPkg, "vexar", "secret", 0, 0, 1, {}, 1, 0, true, "brennic"},
      {"type that is no number counts as 0",
       0x0A010005,
       "abc",
       kPkg,
       "vexar",
       "secret",
       0,
       0,
       1,
       {},
       1,
       1,
       true,
       "tcp"},
  };
  // Every case starts from a fresh host and fresh TCP fakes, and makeCommand builds a new command
  // on them. The Brennic fake carries over between cases, so its login count is read first and
  // then compared as a difference.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost freshHost;
    host = freshHost;
    *tcp = FakeTcpWorkers();
    quillet->logins.clear();
    frontEnd.log.clear();
    host.device.oldIp = c.oldIp;
    host.device.type = c.type;
    host.requestedFlag = c.requestedBefore;
    host.upgradingFlag = c.upgradingBefore;
    host.webLoginAnswer = c.webAnswer;
    // A case path equal to kPkg selects the fixture's readable package. The marked paths select a
    // missing file or a directory, and any other path is typed as it stands.
    std::string path = c.path == kPkg ? package : c.path;
    if (c.path == "<missing>") path = packages.missing("gone.bin");
    if (c.path == "<dir>") path = packages.dir();
    frontEnd.controls = {path, c.user, c.password};
    const size_t brennicLogins = brennic->loginCount();
    makeCommand();

    Log shown = click();
    Log expected;
    // Expected entries that contain kPkg are rewritten with the fixture's package path before
    // comparing.
    for (const std::string& e : c.expected) expected.push_back(replaceAll(e, kPkg, package));
    EXPECT_EQ(frontEnd.panelLog(), expected);
    EXPECT_EQ(host.requestedFlag, c.requestedAfter);
    EXPECT_EQ(host.upgradingFlag, c.upgradingAfter);
    EXPECT_EQ(!host.webLogins.empty(), c.asksWeb);
    const std::string starts = c.starts;
    EXPECT_EQ(tcp->runs.size(), starts == "tcp" ? 1u : 0u);
    EXPECT_EQ(quillet->logins.size(), starts == "quillet" ? 1u : 0u);
    if (starts == "brennic") {
      // The Brennic login happens off the test thread, so the test waits for it instead of
      // checking at once.
      EXPECT_TRUE(brennic->waitUntil([&] { return brennic->logins.size() == brennicLogins + 1; }));
    }
    // The command reports busy exactly when one of the upgrade paths started.
    EXPECT_EQ(command->busy(), !starts.empty());
    command.reset();
    // Destroying the command keeps the one Brennic login and adds none.
    EXPECT_EQ(brennic->loginCount(), brennicLogins + (starts == "brennic" ? 1 : 0));
  }
}

// The click copies the three edits into the stored values before any check, replacing the stale
// ones. The web login is then asked with the typed user and password.
TEST_F(UpgradeClick, ReadsTheEditsFirstAndAsksTheWebInterfaceWithThem) {
  frontEnd.controls = {package, "vexar", "typed"};
  command->stored() = {"stale", "stale", "stale"};
  click();
  EXPECT_EQ(command->stored(), (UpgradePanelValues{package, "vexar", "typed"}));
  ASSERT_EQ(host.webLogins.size(), 1u);
  EXPECT_EQ(host.webLogins[0], (std::pair<std::string, std::string>{"vexar", "typed"}));
}

TEST_F(UpgradeClick, TypeCodeChoosesTheMethod) {
  using F = RebootFollowUp;
  using V = TcpVariant;
  struct Case {
    const char* type;
    const char* starts;
    V variant;
    F followUp;
    int loginFlag;
  };
  // The rows probe both ends of each range. Below 0 and 100–199 go to Brennic. 0–99 is a plain
  // stream with an open-ended down wait. 200–249 and 700–799 are length-prefixed with HTTP
  // progress polling. 250–299 is length-prefixed with a bounded down wait. 300–499 is a plain
  // stream with an up wait. 500–699 and 800–899 go to Quillet with login flag 0 and 1. 900 is
  // refused as ONVIF. A loginFlag of -1 is only read for Quillet rows.
  const Case cases[] = {
      {"-5", "brennic", V::PlainStream, F::None, -1},
      {"0", "tcp", V::PlainStream, F::OpenEndedDownWait, -1},
      {"99", "tcp", V::PlainStream, F::OpenEndedDownWait, -1},
      {"100", "brennic", V::PlainStream, F::None, -1},
      {"199", "brennic", V::PlainStream, F::None, -1},
      {"200", "tcp", V::LengthPrefixedPoll, F::HttpProgressPoll, -1},
      {"249", "tcp", V::LengthPrefixedPoll, F::HttpProgressPoll, -1},
      {"250", "tcp", V::LengthPrefixedWait, F::BoundedDownWait, -1},
      {"299", "tcp", V::LengthPrefixedWait, F::BoundedDownWait, -1},
      {"300", "tcp", V::PlainStream, F::UpWait, -1},
      {"499", "tcp", V::PlainStream, F::UpWait, -1},
      {"500", "quillet", V::PlainStream, F::None, 0},
      {"699", "quillet", V::PlainStream, F::None, 0},
      {"700", "tcp", V::LengthPrefixedPoll, F::HttpProgressPoll, -1},
      {"799", "tcp", V::LengthPrefixedPoll, F::HttpProgressPoll, -1},
      {"800", "quillet", V::PlainStream, F::None, 1},
      {"899", "quillet", V::PlainStream, F::None, 1},
      {"900", "", V::PlainStream, F::None, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    host = TestHost();
    host.device.oldIp = 0x0A010005;
    // The address and web port are filled in because a started job carries them.
    host.device.ipText = "10.1.0.5";
    host.device.webPort = "8080";
    host.device.type = c.type;
    *tcp = FakeTcpWorkers();
    *quillet = FakeQuillet();
    frontEnd.controls = {package, "vexar", "secret"};
    const size_t brennicLogins = brennic->loginCount();
    makeCommand();
    click();
    const std::string starts = c.starts;
    ASSERT_EQ(tcp->runs.size(), starts == "tcp" ? 1u : 0u);
    ASSERT_EQ(quillet->logins.size(), starts == "quillet" ? 1u : 0u);
    if (starts == "tcp") {
      const TcpUpgradeJob& job = tcp->runs[0].job;
      EXPECT_EQ(job.variant, c.variant);
      EXPECT_EQ(job.followUp, c.followUp);
      // The job keeps the parsed type code, so the worker can tell variants within a range.
      EXPECT_EQ(job.typeCode, parseTypeCode(c.type));
    }
    if (starts == "quillet") {
      EXPECT_EQ(quillet->logins[0].loginFlag, c.loginFlag);
      EXPECT_EQ(host.loginFlagValue, c.loginFlag);
      // The host holds the same login flag and records the pending login as an upgrade.
      EXPECT_EQ(host.pendingLogin, kPendingLoginUpgrade);
    }
    if (starts == "brennic") {
      EXPECT_TRUE(brennic->waitUntil([&] { return brennic->logins.size() == brennicLogins + 1; }));
    }
    if (starts.empty()) {
      EXPECT_EQ(frontEnd.entries("message:"), Log{"message:Onvif Device does not support to upgrade!!"});
    }
    command.reset();
  }
}

class TcpUpgrade : public UpgradeFixture {};

TEST_F(TcpUpgrade, WorkerGetsTheDeviceAndPanelValues) {
  host.device.type = "250";
  click();
  ASSERT_EQ(tcp->runs.size(), 1u);
  const TcpUpgradeJob& job = tcp->runs[0].job;
  EXPECT_EQ(job.deviceAddress, "10.1.0.5");
  EXPECT_EQ(job.webPort, "8080");
  EXPECT_EQ(job.filePath, package);
  EXPECT_EQ(job.userName, "vexar");
  EXPECT_EQ(job.password, "secret");
  EXPECT_EQ(command->workerFilePath(), package);
  // The worker's share starts with its run flag at 1 and its progress at 0.
  EXPECT_EQ(tcp->runs[0].share->runFlag.load(), 1);
  EXPECT_EQ(tcp->runs[0].share->progress.position(), 0);
  EXPECT_EQ(host.upgradingFlag, 1);
  EXPECT_EQ(host.requestedFlag, 1);
  EXPECT_TRUE(frontEnd.ticking);
  // Busy is raised once, when the worker starts.
  EXPECT_EQ(frontEnd.busyChanges, std::vector<bool>{true});
}

TEST_F(TcpUpgrade, ProgressReachesTheBarOnlyThroughUiTicks) {
  click();
  // The reset to 0 at the start is not shown on the bar.
  command->onTick();
  EXPECT_TRUE(frontEnd.entries("progress:").empty()) << "the reset to 0 is no worker update";
  // Each tick shows at most the newest stored value. 20 is overwritten by 25 before any tick, the
  // second tick adds nothing, and two stores of 50 give one entry.
  tcp->storeFromWorker(20, UpgradePhase::Upload);
  tcp->storeFromWorker(25, UpgradePhase::Upload);
  EXPECT_TRUE(frontEnd.entries("progress:").empty()) << "workers never touch the front end";
  command->onTick();
  command->onTick();
  tcp->storeFromWorker(50, UpgradePhase::Upload);
  tcp->storeFromWorker(50, UpgradePhase::Upload);
  command->onTick();
  tcp->storeFromWorker(62, UpgradePhase::Reboot);
  command->onTick();
  tcp->storeFromWorker(75, UpgradePhase::Flashing);
  command->onTick();
  EXPECT_EQ(frontEnd.entries("progress:"), (Log{"progress:Active 25 Upload", "progress:Active 50 Upload",
                                                "progress:Active 62 Reboot", "progress:Active 75 Flashing"}));
}

TEST_F(TcpUpgrade, SuccessEndsOnTheUiThreadWithTheCompleteLook) {
  click();
  const size_t mark = frontEnd.log.size();
  // finish only posts the ending. Nothing changes until drain runs it on the user-interface
  // thread, and drain returns the one message it ran.
  tcp->finish(tcp_upgrade_result::kSuccess);
  EXPECT_EQ(frontEnd.log.size(), mark) << "the ending waits for the user-interface thread";
  EXPECT_EQ(host.upgradingFlag, 1);
  EXPECT_EQ(frontEnd.drain(), 1u);
  // On success the bar shows Complete at 100, and the edits are written back with the path and
  // password blank and the user kept.
  EXPECT_EQ(since(mark), (Log{"progress:Complete 100 None", "write:|vexar|"}));
  EXPECT_EQ(host.upgradingFlag, 0);
  EXPECT_EQ(host.requestedFlag, 0);
  EXPECT_FALSE(frontEnd.ticking);
  EXPECT_FALSE(command->busy());
  EXPECT_EQ(frontEnd.busyChanges, (std::vector<bool>{true, false}));
  command->onTick();
  // Ticking has stopped, so a later tick shows nothing.
  EXPECT_EQ(since(mark).size(), 2u) << "no progress after the ending";
}

TEST_F(TcpUpgrade, FailureEndingsInEachVariantsOrder) {
  struct Case {
    const char* type;
    int result;
    Log expected;
    std::pair<int, int> flagsAtMessage;
  };
  // Plain-stream types show the message first, with both flags still 1, and then reset the bar and
  // edits. Length-prefixed types reset first and show the message last, with both flags already 0.
  const Log plainOrder{"message:Upload file failed!", "progress:Active 0 None", "write:|vexar|"};
  const Log prefixedOrder{"progress:Active 0 None", "write:|vexar|", "message:Upload file failed!"};
  using namespace tcp_upgrade_result;
  std::vector<Case> cases;
  for (int code : {kFileUnreadable, kFileEmpty, kAddressUnresolved, kSocketSetupFailed, kConnectTimedOut,
                   kNoCommandReply, kChunkSendIncomplete, kFinalReplyWithoutCode, 7}) {
    cases.push_back({"300", code, plainOrder, {1, 1}});
    cases.push_back({"50", code, plainOrder, {1, 1}});
  }
  for (int code : {kFileUnreadable, kConnectTimedOut, kNoCommandReply, kChunkSendIncomplete, kCommandSendIncomplete}) {
    // 200 and 750 are length-prefixed with polling, and 260 is length-prefixed with a bounded
    // wait.
    cases.push_back({"200", code, prefixedOrder, {0, 0}});
    cases.push_back({"750", code, prefixedOrder, {0, 0}});
    cases.push_back({"260", code, prefixedOrder, {0, 0}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " result " + std::to_string(c.result));
    host.device.type = c.type;
    // The flags are cleared and the command rebuilt so that each case's click starts a new worker.
    host.upgradingFlag = host.requestedFlag = 0;
    *tcp = FakeTcpWorkers();
    frontEnd.log.clear();
    frontEnd.flagsAtMessage.clear();
    frontEnd.controls = {package, "vexar", "secret"};
    makeCommand();
    click();
    ASSERT_EQ(tcp->runs.size(), 1u);
    const size_t mark = frontEnd.log.size();
    tcp->finish(c.result);
    frontEnd.drain();
    EXPECT_EQ(since(mark), c.expected);
    ASSERT_EQ(frontEnd.flagsAtMessage.size(), 1u);
    EXPECT_EQ(frontEnd.flagsAtMessage[0], c.flagsAtMessage);
    EXPECT_EQ(host.upgradingFlag, 0);
    EXPECT_EQ(host.requestedFlag, 0);
    EXPECT_FALSE(command->busy());
  }
}

TEST_F(TcpUpgrade, AWorkerThatCannotStartEndsAsAFailedUpload) {
  // A worker that refuses to start ends at once the plain-stream way: message first, both flags
  // cleared, no ticking.
  tcp->refuseStart = true;
  EXPECT_EQ(click(), (Log{"message:Upload file failed!", "progress:Active 0 None", "write:|vexar|"}));
  EXPECT_EQ(host.upgradingFlag, 0);
  EXPECT_EQ(host.requestedFlag, 0);
  EXPECT_FALSE(frontEnd.ticking);
}

TEST_F(TcpUpgrade, NoSecondUpgradeWhileOneRuns) {
  click();
  ASSERT_EQ(tcp->runs.size(), 1u);
  // While the worker runs, a second click is refused before any worker or login starts.
  EXPECT_EQ(click(), Log{"message:the device is upgrading!!"});
  // Another device of the Quillet family is refused the same way.
  host.device.type = "600";
  EXPECT_EQ(click(), Log{"message:the device is upgrading!!"});
  EXPECT_TRUE(quillet->logins.empty());
  EXPECT_EQ(tcp->runs.size(), 1u);

  // Ending it frees the panel for the next upgrade.
  host.device.type = "300";
  // Result 0 ends the run, and draining runs that ending, which clears the flags.
  tcp->finish(0);
  frontEnd.drain();
  // The ending blanked the path and password, so they are typed again before the next click.
  frontEnd.controls = {package, "vexar", "secret"};
  click();
  EXPECT_EQ(tcp->runs.size(), 2u);
}

TEST_F(TcpUpgrade, NothingButItsEndingClearsARunningWorkersFlag) {
  click();
  // An empty password on the next click says so, as always...
  frontEnd.controls = {package, "vexar", ""};
  // An empty password is refused as usual but leaves the running worker's flag alone.
  EXPECT_EQ(click(), (Log{"write:" + package + "|vexar|", "message:Password error!"}));
  // ...a lost library connection is reported...
  EXPECT_TRUE(command->handleMessage(WM_APP_DISCONNECTED));
  EXPECT_EQ(frontEnd.entries("message:").back(), "message:Connect fail!");
  // ...but the worker still holds the device.
  EXPECT_EQ(host.upgradingFlag, 1);
  frontEnd.controls = {package, "vexar", "secret"};
  EXPECT_EQ(click(), Log{"message:the device is upgrading!!"});
  EXPECT_EQ(tcp->runs.size(), 1u);
  tcp->finish(0);
  frontEnd.drain();
  EXPECT_EQ(host.upgradingFlag, 0);
}

TEST_F(TcpUpgrade, ShutdownStopsTheWorkerAndDropsItsLateEnding) {
  click();
  command->shutdown();
  // Shutdown makes one stop call with a 2000 ms wait, and the run flag is already 0 when that call
  // is made.
  EXPECT_EQ(tcp->stops, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(2000)});
  EXPECT_EQ(tcp->runFlagAtStop, 0);
  const size_t mark = frontEnd.log.size();
  tcp->finish(0);
  frontEnd.drain();
  command->onTick();
  command->onUpgradeClicked();
  // After shutdown the late ending, a tick and a click all leave the log as it was.
  EXPECT_EQ(frontEnd.log.size(), mark);
  // The worker's share outlives the command, so a store after destruction still has a counter to
  // write to.
  command.reset();
  // A worker that outlives the panel still finds its progress counter.
  tcp->runs[0].share->progress.store(80, UpgradePhase::Reboot);
}

}  // namespace
}  // namespace telvane
