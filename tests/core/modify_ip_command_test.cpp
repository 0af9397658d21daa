// The Modify IP command's checks, messages and resets in their order, path by path, as a table;
// then the login continuations and the library sessions. The device side is a recording channel
// here; the same paths against simulated devices run in tests/netns/modify_ip_sim_test.cpp.
#include "telvane/netconfig/modify_ip_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/ipv4.h"
#include "telvane/netconfig/modify_messages.h"
#include "tests/support/modify_test_doubles.h"

namespace telvane {
namespace {

namespace msg = modify_message;
using testsupport::RecordingFrontEnd;
using testsupport::RecordingLibraries;

// Turns dotted text into the numeric form the panel fields hold. The optional result is
// dereferenced, so only well-formed literals are passed here.
uint32_t ip(const char* text) { return *platform::parseIpv4(text); }

// Stands in for the device side. Each call appends a line to the shared log, and each send keeps
// its values in sent for later inspection.
class RecordingChannel : public IChangeChannel {
 public:
  // verifyWebLogin returns this value when the password is not empty. 1 lets the web path go on,
  // and 0 makes the command turn to a Quillet login (see WebCheckRefusedStartsQuilletLogin).
  int webResult = 1;
  // exchangeParamModify returns this result. Its outcome decides the enciphered path's closing
  // message.
  ParamModifyResult exchangeResult{ParamModifyOutcome::Accepted, 0};
  // This points at the one log shared with the front end and libraries, and it must be set before
  // any call.
  std::vector<std::string>* log = nullptr;
  std::vector<wire::ChangeCommandValues> sent;

  int verifyWebLogin(const WebLoginInputs& in,
                     const std::function<void(const std::string& address)>& restoreAddressControl) override {
    log->push_back("web-check " + in.user + " " + in.currentAddress + ":" + in.listedHttpPort);
    if (in.password.empty()) {
      restoreAddressControl(in.currentAddress);
      return 0;
    }
    return webResult;
  }
  void sendOldModify(const wire::ChangeCommandValues& v) override {
    sent.push_back(v);
    log->push_back("send OldModify " + v.currentAddressText);
  }
  void sendModify(const wire::ChangeCommandValues& v) override {
    sent.push_back(v);
    log->push_back("send Modify " + v.currentAddressText);
  }
  ParamModifyResult exchangeParamModify(const wire::ChangeCommandValues& v) override {
    sent.push_back(v);
    log->push_back("send ParamModify " + v.currentAddressText);
    return exchangeResult;
  }
};

// A device found at 10.1.1.5 that the user moves to 10.1.1.50 (row 0).
SelectedDevice basePanel() {
  // In the base panel both addresses and the gateway share 10.1.1, the ports 80 and 554 differ,
  // and the selection type is 300. Each row can then change one thing and hit one check.
  SelectedDevice d;
  d.oldIp = ip("10.1.1.5");
  d.ip = ip("10.1.1.50");
  d.netmask = ip("255.255.255.0");
  d.gateway = ip("10.1.1.1");
  d.dns = ip("8.8.8.8");
  d.httpPortText = "80";
  d.rtspPortText = "554";
  d.channelText = "1";
  d.userName = "vexar";
  d.password = "secret";
  d.ipText = "10.1.1.5";
  d.webPort = "80";
  d.mac = "00:1A:2B:3C:4D:5E";
  d.model = "IPCAMERA";
  d.type = "300";
  d.selectedRow = 0;
  return d;
}

// A table row holds the search mode, the type of row 0, the edit to the base panel, the scripted
// answers, both channel results and the whole expected log.
struct PathCase {
  const char* name;
  SearchMode mode;
  const char* rowType;
  std::function<void(SelectedDevice&)> edit;
  // These replies are consumed in order by the confirmations. The test also requires all of them
  // to be asked.
  std::vector<bool> answers;  // confirmations
  int webResult;
  ParamModifyOutcome exchange;
  // The expected lines interleave the front end, the channel and the libraries in the order they
  // happened.
  std::vector<std::string> expected;
};

// message and confirmation build the log lines the recording front end is expected to write for a
// message box and for the gateway question.
std::string message(const char* text) { return std::string("message ") + text; }
std::string confirmation() { return std::string("confirm ") + msg::kGatewayConfirmation; }

const std::string kWebCheck = "web-check vexar 10.1.1.5:80";

std::vector<PathCase> pathCases() {
  // keep leaves the base panel unchanged, so such a row tests only its mode, type and channel
  // results.
  auto keep = [](SelectedDevice&) {};
  using O = ParamModifyOutcome;
  // Rows run per path in the order of the command's checks. Each expected list is the whole log,
  // so an extra, missing or reordered step fails the row.
  return {
      // Old search mode: octet rule on the new address, the gateway, the command.
      {"OldInvalidNewAddress",
       SearchMode::Old,
       "300",
       [](SelectedDevice& d) { d.ip = ip("10.1.1.0"); },
       {},
       1,
       O::Accepted,
       {message(msg::kInvalidIp)}},
      // No device chosen (or its list cleared): OldModify would name nobody.
      {"OldNoDeviceChosen",
       SearchMode::Old,
       "300",
       [](SelectedDevice& d) {
         // Both a zero found address and row -1 mean no device is chosen. The expected invalid
         // address message shows the command stops before OldModify.
         d.oldIp = 0;
         d.selectedRow = -1;
       },
       {},
       1,
       O::Accepted,
       {message(msg::kInvalidIp)}},
      {"OldGatewayFilledFromNewAddress",
       SearchMode::Old,
       "300",
       [](SelectedDevice& d) {
         d.ip = ip("10.1.2.3");
         d.gateway = 0;
       },
       {},
       1,
       O::Accepted,
       {"write-panel user=vexar password=secret gateway=10.1.2.1", "send OldModify 10.1.1.5",
        message(msg::kModifySuccess)}},
      {"OldGatewayElsewhereConfirmed",
       SearchMode::Old,
       "300",
       [](SelectedDevice& d) { d.gateway = ip("10.1.2.1"); },
       {true},
       1,
       O::Accepted,
       {confirmation(), "send OldModify 10.1.1.5", message(msg::kModifySuccess)}},
      {"OldGatewayElsewhereCancelled",
       SearchMode::Old,
       "300",
       [](SelectedDevice& d) { d.gateway = ip("10.1.2.1"); },
       {false},
       1,
       O::Accepted,
       {confirmation()}},
      {"OldChecksNoAccountPasswordPortsOrMask",
       SearchMode::Old,
       "300",
       [](SelectedDevice& d) {
         // Old mode skips these checks. "admin", an empty password, port 1 and a mask with a gap
         // all pass, and OldModify goes out.
         d.userName = "admin";
         d.password = "";
         d.httpPortText = "1";
         d.netmask = ip("255.0.255.0");
       },
       {},
       1,
       O::Accepted,
       {"send OldModify 10.1.1.5", message(msg::kModifySuccess)}},
      // New search mode, before the path is chosen.
      {"UserNameOtherThanAdministrator",
       SearchMode::New,
       "300",
       [](SelectedDevice& d) { d.userName = "Vexar"; },
       {},
       1,
       O::Accepted,
       {message(msg::kNotAdministrator), "write-panel user= password=secret gateway=10.1.1.1", "focus-user"}},
      {"PasswordOf32Characters",
       SearchMode::New,
       "300",
       [](SelectedDevice& d) { d.password = std::string(32, 'x'); },
       {},
       1,
       O::Accepted,
       {message(msg::kPasswordTooLong), "write-panel user=vexar password= gateway=10.1.1.1"}},
      // Web-verified path (Type below 500).
      {"WebCurrentAddressInvalid",
       SearchMode::New,
       "300",
       [](SelectedDevice& d) { d.oldIp = ip("10.1.1.255"); },
       {},
       1,
       O::Accepted,
       {message(msg::kInvalidIp)}},
      {"WebPasswordOf31CharactersPasses",
       SearchMode::New,
       "300",
       [](SelectedDevice& d) { d.password = std::string(31, 'x'); },
       {},
       1,
       O::Accepted,
       {kWebCheck, "send Modify 10.1.1.5", message(msg::kModifySuccess)}},
      {"WebCheckRefusedStartsQuilletLogin",
       SearchMode::New,
       "300",
       keep,
       {},
       0,
       O::Accepted,
       {kWebCheck, "quillet-login 10.1.1.5", message(msg::kPasswordError)}},
      {"WebCheckEmptyPasswordRestoresAddress",
       SearchMode::New,
       "300",
       [](SelectedDevice& d) { d.password = ""; },
       {},
       1,
       O::Accepted,
       {kWebCheck, "set-1005 10.1.1.5", message(msg::kPasswordError)}},
      {"WebSelectionTypeOf500LogsInThroughQuillet",
       SearchMode::New,
       "300",
       [](SelectedDevice& d) { d.type = "500"; },
       {},
       1,
       O::Accepted,
       {"quillet-login 10.1.1.5"}},
      {"WebPortsRepeated",
       SearchMode::New,
       "300",
       [](SelectedDevice& d) { d.rtspPortText = "80"; },
       {},
       1,
       O::Accepted,
       {kWebCheck, message(msg::kPortRepeated)}},
      {"WebRtspOutOfRange",
       SearchMode::New,
       "300",
       [](SelectedDevice& d) { d.rtspPortText = "1024"; },
       {},
       1,
       O::Accepted,
       {kWebCheck, message(msg::kRtspPortRange)}},
      {"WebHttpOutOfRange",
       SearchMode::New,
       "300",
       [](SelectedDevice& d) { d.httpPortText = "65535"; },
       {},
       1,
       O::Accepted,
       {kWebCheck, message(msg::kHttpPortRange)}},
      {"WebNewAddressInvalidRestoresControl",
       SearchMode::New,
       "300",
       [](SelectedDevice& d) { d.ip = ip("10.1.1.0"); },
       {},
       1,
       O::Accepted,
       {kWebCheck, "set-1005 10.1.1.5", message(msg::kInvalidIp)}},
      {"WebMaskInvalid",
       SearchMode::New,
       "300",
       [](SelectedDevice& d) { d.netmask = ip("255.255.0.255"); },
       {},
       1,
       O::Accepted,
       {kWebCheck, message(msg::kInvalidNetmask)}},
      {"WebGatewayComparedWithCurrentAddress",
       SearchMode::New,
       "300",
       [](SelectedDevice& d) {
         d.ip = ip("10.2.2.50");
         d.gateway = ip("10.2.2.1");
       },
       {false},
       1,
       O::Accepted,
       {kWebCheck, confirmation()}},
      {"WebGatewayConfirmed",
       SearchMode::New,
       "300",
       [](SelectedDevice& d) {
         // Once confirmed, Modify goes out, still naming the device by its current address
         // 10.1.1.5.
         d.ip = ip("10.2.2.50");
         d.gateway = ip("10.2.2.1");
       },
       {true},
       1,
       O::Accepted,
       {kWebCheck, confirmation(), "send Modify 10.1.1.5", message(msg::kModifySuccess)}},
      {"WebMaskZeroMakesEveryGatewayNear",
       SearchMode::New,
       "300",
       [](SelectedDevice& d) {
         d.netmask = 0;
         d.gateway = ip("172.16.0.1");
       },
       {},
       1,
       O::Accepted,
       {kWebCheck, "send Modify 10.1.1.5", message(msg::kModifySuccess)}},
      {"EmptyRowTypeIsWebVerified",
       SearchMode::New,
       "",
       keep,
       {},
       1,
       O::Accepted,
       {kWebCheck, "send Modify 10.1.1.5", message(msg::kModifySuccess)}},
      // Enciphered path (Type 500 to 899).
      {"EncCurrentAddressInvalid",
       SearchMode::New,
       "600",
       [](SelectedDevice& d) { d.oldIp = ip("10.1.1.0"); },
       {},
       1,
       O::Accepted,
       {message(msg::kInvalidIp)}},
      {"EncEmptyPassword",
       SearchMode::New,
       "600",
       [](SelectedDevice& d) { d.password = ""; },
       {},
       1,
       O::Accepted,
       {message(msg::kPasswordError)}},
      {"EncHttpOutOfRangeOnly",
       SearchMode::New,
       "600",
       [](SelectedDevice& d) {
         // The selection type matches the row type so only the row decides the path. 65535 ends
         // the command with the HTTP range message before any send.
         d.type = "600";
         d.httpPortText = "65535";
       },
       {},
       1,
       O::Accepted,
       {message(msg::kHttpPortRange)}},
      {"EncNewAddressInvalidRestoresControl",
       SearchMode::New,
       "600",
       [](SelectedDevice& d) { d.ip = ip("10.1.1.255"); },
       {},
       1,
       O::Accepted,
       {"set-1005 10.1.1.5", message(msg::kInvalidIp)}},
      {"EncMaskInvalid",
       SearchMode::New,
       "600",
       [](SelectedDevice& d) { d.netmask = ip("255.0.255.0"); },
       {},
       1,
       O::Accepted,
       {message(msg::kInvalidNetmask)}},
      {"EncGatewayComparedWithNewAddress",
       SearchMode::New,
       "600",
       [](SelectedDevice& d) {
         d.ip = ip("10.2.2.50");
         d.gateway = ip("10.2.2.1");
       },
       {},
       1,
       O::Accepted,
       {"send ParamModify 10.1.1.5", message(msg::kModifySuccess)}},
      {"EncGatewayFarFromNewAddressCancelled",
       SearchMode::New,
       "600",
       [](SelectedDevice& d) { d.gateway = ip("10.9.9.1"); },
       {false},
       1,
       O::Accepted,
       {confirmation()}},
      {"EncAnswerWrongPassword",
       SearchMode::New,
       "600",
       keep,
       {},
       1,
       O::WrongPassword,
       {"send ParamModify 10.1.1.5", message(msg::kPasswordError),
        "write-panel user=vexar password= gateway=10.1.1.1"}},
      {"EncAnswerOther", SearchMode::New, "600", keep, {}, 1, O::OtherAnswer, {"send ParamModify 10.1.1.5"}},
      {"EncTimeout",
       SearchMode::New,
       "600",
       keep,
       {},
       1,
       O::Timeout,
       {"send ParamModify 10.1.1.5", message(msg::kRecvTimeout)}},
      {"EncError",
       SearchMode::New,
       "899",
       keep,
       {},
       1,
       O::Error,
       {"send ParamModify 10.1.1.5", message(msg::kRecvError)}},
      // Pellora path (Type 900 and up), before the login.
      {"PelloraNewAddressInvalidLeavesControl",
       SearchMode::New,
       "900",
       [](SelectedDevice& d) { d.ip = ip("10.1.1.0"); },
       {},
       1,
       O::Accepted,
       {message(msg::kInvalidIp)}},
      {"PelloraEmptyPassword",
       SearchMode::New,
       "900",
       [](SelectedDevice& d) { d.password = ""; },
       {},
       1,
       O::Accepted,
       {message(msg::kPasswordError)}},
      {"PelloraPorts",
       SearchMode::New,
       "900",
       [](SelectedDevice& d) {
         // An HTTP port equal to the RTSP port 554 is reported on this path with the HTTP range
         // message, before any login.
         d.type = "900";
         d.httpPortText = "554";
       },
       {},
       1,
       O::Accepted,
       {message(msg::kHttpPortRange)}},
      {"PelloraLogsIn", SearchMode::New, "900", keep, {}, 1, O::Accepted, {"pellora-login 10.1.1.5"}},
  };
}

class ModifyIpPaths : public testing::TestWithParam<PathCase> {};

TEST_P(ModifyIpPaths, ChecksMessagesAndResetsInOrder) {
  const PathCase& c = GetParam();
  RecordingFrontEnd ui;
  RecordingChannel channel;
  RecordingLibraries libraries;
  LoginSessions sessions;
  std::vector<std::string> log;  // one log for all three recorders: the order across them counts
  ui.log = channel.log = libraries.log = &log;
  ui.panel = basePanel();
  c.edit(ui.panel);
  // The type of row 0 picks the path, while the selection's own type field stays as the edit left
  // it.
  ui.rowTypes[0] = c.rowType;
  ui.answers.assign(c.answers.begin(), c.answers.end());
  channel.webResult = c.webResult;
  // The second member of the result stays 0 in every row.
  channel.exchangeResult = {c.exchange, 0};

  // Each row gets a fresh command and sessions, so no login state leaks between rows.
  CModifyIpCommand command(c.mode, ui, channel, libraries, sessions);
  command.onModifyIp();
  EXPECT_EQ(log, c.expected);
  EXPECT_TRUE(ui.answers.empty()) << "every scripted confirmation was asked";
}

// Case names become test names, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Table, ModifyIpPaths, testing::ValuesIn(pathCases()),
                         [](const testing::TestParamInfo<PathCase>& param) { return std::string(param.param.name); });

// A continuation is a second step the command takes after a press, through onLoginOk,
// onLoginFailed or onDisconnected. The command member is declared last, so it is built after the
// recorders and sessions it refers to.
class ModifyIpContinuations : public testing::Test {
 protected:
  void SetUp() override {
    ui.log = channel.log = libraries.log = &log;
    ui.panel = basePanel();
  }
  // Presses the button on a row of `rowType` and forgets what that logged.
  void press(const char* rowType) {
    ui.rowTypes[0] = rowType;
    command.onModifyIp();
    // Clearing the log leaves only the continuation's lines for the checks that follow.
    log.clear();
  }

  RecordingFrontEnd ui;
  RecordingChannel channel;
  RecordingLibraries libraries;
  LoginSessions sessions;
  std::vector<std::string> log;
  CModifyIpCommand command{SearchMode::New, ui, channel, libraries, sessions};
};

// The Pellora login names the device by its found address and uses webPort 8000, not the HTTP text
// 8080. The recording libraries hand out session 7.
TEST_F(ModifyIpContinuations, PelloraLoginCarriesTheFoundAddressAndListedPort) {
  ui.panel.webPort = "8000";
  ui.panel.httpPortText = "8080";
  press("900");
  EXPECT_EQ(sessions.pendingLoginAction, kPendingPelloraModify);
  EXPECT_EQ(sessions.pelloraSession, 7);
  ASSERT_EQ(libraries.pelloraLogins.size(), 1u);
  const PelloraLoginRequest& r = libraries.pelloraLogins[0];
  EXPECT_EQ(r.address, "10.1.1.5");
  EXPECT_EQ(r.port, 8000);
  EXPECT_EQ(r.user, "vexar");
  EXPECT_EQ(r.password, "secret");
}

TEST_F(ModifyIpContinuations, PelloraSuccessSetsLogsOutAndReports) {
  ui.panel.dhcpOn = 1;
  ui.panel.httpPortText = "8080";
  press("900");
  ui.panel.ip = ip("10.1.1.0");  // edits after the button press do not count
  EXPECT_TRUE(command.onLoginOk());
  EXPECT_EQ(log, (std::vector<std::string>{"pellora-set 7", "pellora-logout 7", message(msg::kModifySuccess)}));
  EXPECT_EQ(sessions.pelloraSession, 0);
  ASSERT_EQ(libraries.records.size(), 1u);
  const OnvifResult& rec = libraries.records[0];
  // The 17-character MAC text fits a 16-byte field as 15 characters plus the terminator.
  EXPECT_STREQ(rec.mac, "00:1A:2B:3C:4D:") << "a 17-character MAC text is cut to its 16-byte field";
  EXPECT_STREQ(rec.netmask, "255.255.255.0");
  EXPECT_STREQ(rec.gateway, "10.1.1.1");
  EXPECT_STREQ(rec.addressBlock, "10.1.1.50") << "address texts are filled even with DHCP ticked";
  EXPECT_EQ(rec.httpPort, 8080);
  EXPECT_EQ(rec.dhcpEnabled, 1);
  // Fields the change does not fill stay zero.
  EXPECT_EQ(rec.recordType, 0);
  EXPECT_EQ(rec.dns[0], 0);
  EXPECT_EQ(rec.channelCount, 0);
  // After a finished change the next press logs in again, with nothing left to log out.
  ui.panel.ip = ip("10.1.1.50");
  // The session was zeroed after success, so this press logs in again and no logout of handle 7
  // follows.
  press("900");
  EXPECT_EQ(libraries.pelloraLogins.size(), 2u);
  EXPECT_EQ(std::count(libraries.ownLog.begin(), libraries.ownLog.end(), "pellora-logout 7"), 0);
}

// A set result of 0 is reported as failed, but the session is still logged out and zeroed.
TEST_F(ModifyIpContinuations, PelloraRefusedChangeIsReportedAsFailed) {
  libraries.setNetParamResult = 0;
  press("900");
  EXPECT_TRUE(command.onLoginOk());
  EXPECT_EQ(log, (std::vector<std::string>{"pellora-set 7", "pellora-logout 7", message(msg::kModifyFailed)}));
  EXPECT_EQ(sessions.pelloraSession, 0);
}

// The mask is checked only after the login. Failing that check leaves session 7 open.
TEST_F(ModifyIpContinuations, PelloraAfterLoginChecksKeepTheSession) {
  ui.panel.netmask = ip("255.0.255.0");  // not checked before the login
  press("900");
  EXPECT_TRUE(command.onLoginOk());
  EXPECT_EQ(log, (std::vector<std::string>{message(msg::kInvalidNetmask)}));
  EXPECT_EQ(sessions.pelloraSession, 7);
}

// Cancelling the gateway question keeps session 7. The next press logs it out before a new login
// replaces it with 8.
TEST_F(ModifyIpContinuations, PelloraCancelKeepsTheSessionUntilTheNextLogin) {
  ui.panel.ip = ip("10.2.2.50");
  ui.panel.gateway = ip("10.2.2.1");  // outside the current address's segment
  press("900");
  EXPECT_TRUE(command.onLoginOk());
  EXPECT_EQ(log, (std::vector<std::string>{confirmation()}));
  EXPECT_EQ(sessions.pelloraSession, 7);
  EXPECT_TRUE(libraries.records.empty());
  // The next login ends the stale session first.
  libraries.nextPelloraSession = 8;
  log.clear();
  command.onModifyIp();
  EXPECT_EQ(log, (std::vector<std::string>{"pellora-logout 7", "pellora-login 10.1.1.5"}));
  EXPECT_EQ(sessions.pelloraSession, 8);
}

TEST_F(ModifyIpContinuations, PelloraConfirmedGatewaySends) {
  ui.panel.ip = ip("10.2.2.50");
  ui.panel.gateway = ip("10.2.2.1");
  ui.answers = {true};
  press("900");
  EXPECT_TRUE(command.onLoginOk());
  EXPECT_EQ(log, (std::vector<std::string>{confirmation(), "pellora-set 7", "pellora-logout 7",
                                           message(msg::kModifySuccess)}));
}

// A failed Pellora login reports modify failed and leaves the stored handle alone.
TEST_F(ModifyIpContinuations, PelloraLoginFailureKeepsTheHandle) {
  press("900");
  EXPECT_TRUE(command.onLoginFailed());
  EXPECT_EQ(log, (std::vector<std::string>{message(msg::kModifyFailed)}));
  EXPECT_EQ(sessions.pelloraSession, 7);
}

TEST_F(ModifyIpContinuations, QuilletSuccessAfterRefusedWebCheckSendsModify) {
  channel.webResult = 0;
  ui.panel.gateway = 0;
  ui.panel.ip = ip("10.1.7.9");
  press("300");
  EXPECT_EQ(sessions.pendingLoginAction, kPendingQuilletModify);
  EXPECT_EQ(sessions.quilletSession, 11);
  EXPECT_TRUE(command.onLoginOk());
  EXPECT_EQ(log, (std::vector<std::string>{"write-panel user=vexar password=secret gateway=10.1.7.1",
                                           "send Modify 10.1.1.5", message(msg::kModifySuccess)}));
  ASSERT_EQ(channel.sent.size(), 1u);
  EXPECT_EQ(channel.sent[0].gateway, ip("10.1.7.1"));
  EXPECT_EQ(sessions.quilletSession, 11) << "the Quillet session stays open";
}

TEST_F(ModifyIpContinuations, QuilletContinuationComparesTheFirstThreeOctets) {
  ui.panel.type = "500";  // selection type: straight to the Quillet login
  ui.panel.gateway = ip("10.1.2.1");
  ui.panel.netmask = ip("255.255.0.0");  // masked segment would call it near; the short rule does not
  press("300");
  EXPECT_TRUE(command.onLoginOk());
  EXPECT_EQ(log, (std::vector<std::string>{confirmation()}));
  EXPECT_TRUE(channel.sent.empty());
}

// Ports are checked before the address: 65535 stops the continuation with the HTTP range message.
TEST_F(ModifyIpContinuations, QuilletContinuationChecksPortsThenAddress) {
  ui.panel.type = "500";
  ui.panel.httpPortText = "65535";
  press("300");
  EXPECT_TRUE(command.onLoginOk());
  EXPECT_EQ(log, (std::vector<std::string>{message(msg::kHttpPortRange)}));
}

TEST_F(ModifyIpContinuations, QuilletLoginFailureIsAPasswordError) {
  channel.webResult = 0;
  press("300");
  EXPECT_TRUE(command.onLoginFailed());
  EXPECT_EQ(log, (std::vector<std::string>{message(msg::kPasswordError)}));
}

// With nothing pending or an upgrade pending, both handlers return false and log nothing, leaving
// the result to other routes.
TEST_F(ModifyIpContinuations, OtherPendingActionsAreLeftToTheirOwners) {
  for (int32_t pending : {kPendingNone, kPendingUpgrade}) {
    sessions.pendingLoginAction = pending;
    EXPECT_FALSE(command.onLoginOk());
    EXPECT_FALSE(command.onLoginFailed());
  }
  EXPECT_TRUE(log.empty());
}

// The helper logs out stored session 5 first and parses the port from "8000". It sends a flag of
// -1 as 0 and returns 1 when a session comes back.
TEST_F(ModifyIpContinuations, QuilletLoginHelperEndsTheStoredSessionAndUsesFoundAddress) {
  sessions.quilletSession = 5;
  sessions.loginFlag = -1;
  EXPECT_EQ(quilletLogin(libraries, sessions, "pw", "10.1.1.5", "8000", "vexar"), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"quillet-logout 5", "quillet-login 10.1.1.5"}));
  EXPECT_EQ(libraries.quilletLogins[0].port, 8000);
  EXPECT_EQ(libraries.quilletLogins[0].loginFlag, 0) << "a flag of -1 goes out as 0";
  EXPECT_EQ(libraries.quilletLogins[0].user, "vexar");
  EXPECT_EQ(libraries.quilletLogins[0].password, "pw");
  sessions.loginFlag = 1;
  // When the libraries give session 0, the helper returns 0 and stores 0.
  libraries.nextQuilletSession = 0;
  EXPECT_EQ(quilletLogin(libraries, sessions, "pw", "10.1.1.5", "80", "vexar"), 0);
  EXPECT_EQ(libraries.quilletLogins[1].loginFlag, 1);
  EXPECT_EQ(sessions.quilletSession, 0);
}

// An argument of 1 does nothing. 0 logs out Quillet session 11, clears the upgrade, refreshes the
// panel and reports the failure. A repeat skips the logout because the session is 0.
TEST_F(ModifyIpContinuations, LostConnectionOutsideAnUpgradeTransfer) {
  sessions.quilletSession = 11;
  command.onDisconnected(1);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(sessions.quilletSession, 11);
  command.onDisconnected(0);
  EXPECT_EQ(log, (std::vector<std::string>{"quillet-logout 11", "clear-upgrade", "refresh-panel",
                                           message(msg::kConnectFail)}));
  EXPECT_EQ(sessions.quilletSession, 0);
  log.clear();
  command.onDisconnected(0);
  EXPECT_EQ(log, (std::vector<std::string>{"clear-upgrade", "refresh-panel", message(msg::kConnectFail)}));
}

// With DHCP on the address fields go out disabled. "0554" parses to 554, channel "0" to 0, and the
// DNS value passes through unchanged.
TEST_F(ModifyIpContinuations, CommandValuesFollowThePanel) {
  ui.panel.dhcpOn = 1;
  ui.panel.httpPortText = "8080";
  ui.panel.rtspPortText = "0554";
  ui.panel.channelText = "0";
  ui.panel.dns = ip("255.255.255.255");
  press("600");
  ASSERT_EQ(channel.sent.size(), 1u);
  const wire::ChangeCommandValues& v = channel.sent[0];
  EXPECT_EQ(v.currentAddressText, "10.1.1.5");
  EXPECT_FALSE(v.addressFieldsEnabled);
  EXPECT_EQ(v.dhcp, 1);
  EXPECT_EQ(v.httpPort, 8080);
  EXPECT_EQ(v.rtspPort, 554);
  EXPECT_EQ(v.channel, 0);
  EXPECT_EQ(v.dns, ip("255.255.255.255"));
  EXPECT_EQ(v.macText, "00:1A:2B:3C:4D:5E");
  EXPECT_EQ(v.userName, "vexar");
  EXPECT_EQ(v.password, "secret");
}

// The press rebuilds the current address text from the found address, and values() keeps the
// rebuilt text.
TEST_F(ModifyIpContinuations, CurrentAddressTextIsRemadeFromTheFoundAddress) {
  ui.panel.ipText = "192.168.1.168";  // stale text: the button remakes it from the current address
  press("300");
  ASSERT_EQ(channel.sent.size(), 1u);
  EXPECT_EQ(channel.sent[0].currentAddressText, "10.1.1.5");
  EXPECT_EQ(command.values().ipText, "10.1.1.5");
}

TEST(ModifyIpOldMode, OldModifyNamesTheDeviceByTheAddressItWasFoundWith) {
  RecordingFrontEnd ui;
  RecordingChannel channel;
  RecordingLibraries libraries;
  LoginSessions sessions;
  std::vector<std::string> log;
  channel.log = &log;
  ui.panel = basePanel();
  // Old mode also names the device by its found address, and it sets no pending login.
  ui.panel.ipText = "192.168.1.168";  // the Old layout fills no address text at selection
  CModifyIpCommand command(SearchMode::Old, ui, channel, libraries, sessions);
  command.onModifyIp();
  ASSERT_EQ(channel.sent.size(), 1u);
  EXPECT_EQ(channel.sent[0].currentAddressText, "10.1.1.5");
  EXPECT_EQ(sessions.pendingLoginAction, kPendingNone);
}

// Callback events turn into dispatch numbers. The Pellora mapping covers two events and the
// Quillet mapping six; any other event gives nullopt.
TEST(LoginEvents, CallbackEventsBecomeMessages) {
  EXPECT_EQ(pelloraLoginEventMessage(0x600), std::optional<uint32_t>(16024));
  EXPECT_EQ(pelloraLoginEventMessage(0x601), std::optional<uint32_t>(16025));
  EXPECT_EQ(pelloraLoginEventMessage(2), std::nullopt);
  EXPECT_EQ(quilletEventMessage(0x600), std::optional<uint32_t>(16024));
  EXPECT_EQ(quilletEventMessage(0x601), std::optional<uint32_t>(16025));
  EXPECT_EQ(quilletEventMessage(2), std::optional<uint32_t>(16029));
  EXPECT_EQ(quilletEventMessage(0x500), std::optional<uint32_t>(16026));
  EXPECT_EQ(quilletEventMessage(0x501), std::optional<uint32_t>(16027));
  EXPECT_EQ(quilletEventMessage(0x502), std::optional<uint32_t>(16028));
  EXPECT_EQ(quilletEventMessage(3), std::nullopt);
}

// Old mode ignores the type. In New mode, types below 500 are web-verified, 500 to 899 are
// enciphered, and 900 and up are Pellora.
TEST(ModifyPaths, ChosenByModeAndType) {
  EXPECT_EQ(modifyPathFor(SearchMode::Old, 950), ModifyPath::OldFormat);
  EXPECT_EQ(modifyPathFor(SearchMode::New, 0), ModifyPath::WebVerified);
  EXPECT_EQ(modifyPathFor(SearchMode::New, 499), ModifyPath::WebVerified);
  EXPECT_EQ(modifyPathFor(SearchMode::New, 500), ModifyPath::Enciphered);
  EXPECT_EQ(modifyPathFor(SearchMode::New, 899), ModifyPath::Enciphered);
  EXPECT_EQ(modifyPathFor(SearchMode::New, 900), ModifyPath::Pellora);
}

}  // namespace
}  // namespace telvane
