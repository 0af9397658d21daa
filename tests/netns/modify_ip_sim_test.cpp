// testbed: --sides 1
// The Modify IP command end to end: a device found by a search, its row clicked into the panel,
// new settings entered, the button pressed; the simulated device takes the change over the
// discovery protocol (OldModify; Modify after the web password check; ParamModify with its
// enciphered password) and a new search finds it at its new address.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/ipv4.h"
#include "platform/local_addresses.h"
#include "telvane/discovery/discovery_service.h"
#include "telvane/netconfig/modify_ip_command.h"
#include "telvane/netconfig/modify_messages.h"
#include "tests/netns/web_sim_fixture.h"
#include "tests/support/modify_test_doubles.h"

namespace {

using telvane::SearchMode;
namespace msg = telvane::modify_message;

// Accepts and drops every message. DiscoveryService needs a target, but these tests read results
// from the front end and the simulator's log.
class NoMessages : public telvane::IMessageTarget {
 public:
  bool post(telvane::Message) override { return true; }
};

// Dereferences the parse result without a check, so it must only be given valid literal addresses.
uint32_t ip(const char* text) { return *platform::parseIpv4(text); }

class ModifyIpSim : public testing::Test {
 protected:
  // Runs once for the suite. The command's result is cast away, so a failing route change does not
  // stop setup.
  static void SetUpTestSuite() {
    // ParamModify leaves from a socket bound to no address: a default route carries it, as on a PC.
    if (testsupport::insideTestbed()) (void)std::system("ip route replace default dev h1 2>/dev/null");
  }
  void SetUp() override {
    if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
  }

  // Runs the real CLI search with a 1000 ms wait, ONVIF off and JSON output. Old mode maps to
  // "old", any other mode to "new".
  static nlohmann::ordered_json search(SearchMode mode) {
    auto r =
        testsupport::runCommand({testsupport::binDir() + "telvane-cli", "search", "--mode",
                                 mode == SearchMode::Old ? "old" : "new", "--wait", "1000", "--no-onvif", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    try {
      return nlohmann::ordered_json::parse(r.out);
    } catch (const std::exception&) {
      // A parse failure is recorded and yields an empty array. rowOf then finds nothing, and the
      // caller's own assertion reports it.
      ADD_FAILURE() << "not JSON: " << r.out;
      return nlohmann::ordered_json::array();
    }
  }

  // The row of the device at `address`, in column order; empty when not listed.
  static std::vector<std::string> rowOf(const nlohmann::ordered_json& rows, const std::string& address) {
    for (const auto& row : rows) {
      // Rows are matched on the "IP address" column. The first match wins.
      if (row["IP address"] != address) continue;
      std::vector<std::string> texts;
      // ordered_json keeps the keys in output order, so the vector can be indexed with new_column.
      // Each value must be a string.
      for (const auto& item : row.items()) texts.push_back(item.value().get<std::string>());
      return texts;
    }
    return {};
  }

  // Searches, clicks the row of `address` (row 0 of the front end's list) and returns the front
  // end with the panel filled as a click fills it.
  static bool click(SearchMode mode, const std::string& address, testsupport::RecordingFrontEnd& ui) {
    std::vector<std::string> row = rowOf(search(mode), address);
    if (row.empty()) return false;
    // Fills the panel as a click on list row 0 would.
    telvane::fillSelectedDevice(ui.panel, mode, row, 0);
    // Only new-mode rows carry a type column. The front end keeps it per row for the command to
    // read.
    if (mode == SearchMode::New) ui.rowTypes[0] = row[telvane::new_column::Type];
    return true;
  }

  // Runs the button against the real discovery sockets and web interface.
  static void press(SearchMode mode, testsupport::RecordingFrontEnd& ui, telvane::LoginSessions& sessions) {
    NoMessages target;
    // Real discovery over the machine's current IPv4 addresses. The command sends its change
    // through this channel.
    telvane::DiscoveryService discovery(mode, target, [] { return platform::localIpv4Addresses(); });
    telvane::CDiscoveryChangeChannel channel(discovery);
    // Records any library call. On these paths ownLog must stay empty.
    testsupport::RecordingLibraries libraries;
    telvane::CModifyIpCommand command(mode, ui, channel, libraries, sessions);
    command.onModifyIp();
    EXPECT_TRUE(libraries.ownLog.empty()) << "no library is involved on these paths";
  }
};

TEST_F(ModifyIpSim, OldModeMovesTheDeviceWithOldModify) {
  webtest::WebSim sim(R"([{"ip": "10.1.3.1", "mac": "00:1A:2B:00:03:01", "kind": "DVR", "answers": "old"}])");
  ASSERT_TRUE(sim.ready()) << sim.process().output();
  testsupport::RecordingFrontEnd ui;
  ASSERT_TRUE(click(SearchMode::Old, "10.1.3.1", ui));
  ui.panel.ip = ip("10.1.3.77");
  ui.panel.gateway = 0;  // filled in from the new address
  telvane::LoginSessions sessions;
  press(SearchMode::Old, ui, sessions);
  EXPECT_EQ(ui.messages, (std::vector<std::string>{msg::kModifySuccess}));
  EXPECT_EQ(ui.panel.gateway, ip("10.1.3.1"));
  ASSERT_TRUE(sim.waitFor("network-changed via=old-modify old=10.1.3.1 ip=10.1.3.77 mask=255.255.0.0 gateway=10.1.3.1"))
      << sim.process().output();
  // A fresh search must list the device only at its new address.
  auto rows = search(SearchMode::Old);
  EXPECT_FALSE(rowOf(rows, "10.1.3.77").empty()) << rows.dump();
  EXPECT_TRUE(rowOf(rows, "10.1.3.1").empty()) << rows.dump();
}

TEST_F(ModifyIpSim, WebVerifiedDeviceMovesWithModify) {
  // Type 300 with a web user and password: the change goes out as Modify, after the web password
  // check.
  webtest::WebSim sim(R"([{"ip": "10.1.4.1", "mac": "00:1A:2B:00:04:01", "type": 300, "user": "vexar",
                           "password": "pw-web", "http_port": 80, "rtsp_port": 554}])");
  ASSERT_TRUE(sim.ready()) << sim.process().output();
  testsupport::RecordingFrontEnd ui;
  ASSERT_TRUE(click(SearchMode::New, "10.1.4.1", ui));
  ui.panel.password = "pw-web";
  ui.panel.ip = ip("10.1.4.77");
  ui.panel.netmask = ip("255.255.0.0");
  ui.panel.gateway = ip("10.1.0.1");
  ui.panel.dns = ip("10.1.0.53");
  ui.panel.httpPortText = "8080";
  ui.panel.rtspPortText = "1554";
  telvane::LoginSessions sessions;
  press(SearchMode::New, ui, sessions);
  EXPECT_EQ(ui.messages, (std::vector<std::string>{msg::kModifySuccess}));
  // Even after a successful change, a pending Quillet modify is left in the sessions.
  EXPECT_EQ(sessions.pendingLoginAction, telvane::kPendingQuilletModify);
  // Every field entered in the panel must reach the device, including dhcp=0 and both ports.
  ASSERT_TRUE(
      sim.waitFor("network-changed via=modify old=10.1.4.1 ip=10.1.4.77 mask=255.255.0.0 gateway=10.1.0.1 "
                  "dns=10.1.0.53 dhcp=0 http=8080 rtsp=1554"))
      << sim.process().output();
  // The web check asked the device where it was found, on its listed port.
  EXPECT_NE(sim.events().size(), 0u);
  EXPECT_EQ(sim.events().front().field("device"), "10.1.4.1");
  auto rows = search(SearchMode::New);
  auto moved = rowOf(rows, "10.1.4.77");
  ASSERT_FALSE(moved.empty()) << rows.dump();
  // The new ports show in the moved device's row.
  EXPECT_EQ(moved[telvane::new_column::HttpPort], "8080");
  EXPECT_EQ(moved[telvane::new_column::RtspPort], "1554");
  EXPECT_TRUE(rowOf(rows, "10.1.4.1").empty());
}

TEST_F(ModifyIpSim, WebVerifiedWrongPasswordSendsNothing) {
  webtest::WebSim sim(R"([{"ip": "10.1.4.2", "mac": "00:1A:2B:00:04:02", "type": 300, "user": "vexar",
                           "password": "pw-web"}])");
  ASSERT_TRUE(sim.ready()) << sim.process().output();
  testsupport::RecordingFrontEnd ui;
  ASSERT_TRUE(click(SearchMode::New, "10.1.4.2", ui));
  ui.panel.password = "wrong";
  ui.panel.ip = ip("10.1.4.78");
  telvane::LoginSessions sessions;
  // Built inline rather than through press(), because the same command is needed afterwards to
  // deliver onLoginOk.
  NoMessages target;
  telvane::DiscoveryService discovery(SearchMode::New, target, [] { return platform::localIpv4Addresses(); });
  telvane::CDiscoveryChangeChannel channel(discovery);
  testsupport::RecordingLibraries libraries;
  telvane::CModifyIpCommand command(SearchMode::New, ui, channel, libraries, sessions);
  command.onModifyIp();
  EXPECT_EQ(ui.messages, (std::vector<std::string>{msg::kPasswordError}));
  // The refused check also started a Quillet login, whose success would still send the change.
  ASSERT_EQ(libraries.quilletLogins.size(), 1u);
  EXPECT_EQ(libraries.quilletLogins[0].address, "10.1.4.2");
  // Gives the simulator 500 ms to log anything. No change command may have reached it yet.
  sim.process().readAll(500);
  EXPECT_EQ(sim.process().output().find("change-command"), std::string::npos);
  // The Quillet login's success sends the held change, even though the web check refused the
  // password.
  EXPECT_TRUE(command.onLoginOk());
  EXPECT_EQ(ui.messages.back(), msg::kModifySuccess);
  EXPECT_TRUE(sim.waitFor("network-changed via=modify old=10.1.4.2 ip=10.1.4.78")) << sim.process().output();
}

TEST_F(ModifyIpSim, EncipheredDeviceMovesWithParamModify) {
  // Type 600 with "dhcp": false: the change goes as ParamModify, with its enciphered password.
  webtest::WebSim sim(R"([{"ip": "10.1.5.1", "mac": "00:1A:2B:00:05:01", "type": 600, "kind": "NVR",
                           "password": "pw-des", "dhcp": false}])");
  ASSERT_TRUE(sim.ready()) << sim.process().output();
  testsupport::RecordingFrontEnd ui;
  ASSERT_TRUE(click(SearchMode::New, "10.1.5.1", ui));
  ui.panel.password = "pw-des";
  ui.panel.ip = ip("10.1.5.77");
  ui.panel.gateway = ip("10.1.0.1");
  // Only the HTTP port changes here. The new row must show 8081.
  ui.panel.httpPortText = "8081";
  telvane::LoginSessions sessions;
  press(SearchMode::New, ui, sessions);
  EXPECT_EQ(ui.messages, (std::vector<std::string>{msg::kModifySuccess}));
  ASSERT_TRUE(sim.waitFor("network-changed via=param-modify old=10.1.5.1 ip=10.1.5.77")) << sim.process().output();
  auto rows = search(SearchMode::New);
  auto moved = rowOf(rows, "10.1.5.77");
  ASSERT_FALSE(moved.empty()) << rows.dump();
  EXPECT_EQ(moved[telvane::new_column::HttpPort], "8081");
  EXPECT_TRUE(rowOf(rows, "10.1.5.1").empty());
}

TEST_F(ModifyIpSim, EncipheredWrongPasswordEmptiesThePasswordAndKeepsTheDevice) {
  // Type 700 with a wrong password: the command reports the error and clears the panel's password.
  webtest::WebSim sim(R"([{"ip": "10.1.5.2", "mac": "00:1A:2B:00:05:02", "type": 700, "password": "pw-des",
                           "gateway": "10.1.0.1"}])");
  ASSERT_TRUE(sim.ready()) << sim.process().output();
  testsupport::RecordingFrontEnd ui;
  ASSERT_TRUE(click(SearchMode::New, "10.1.5.2", ui));
  ui.panel.password = "not-it";
  ui.panel.ip = ip("10.1.5.78");
  telvane::LoginSessions sessions;
  press(SearchMode::New, ui, sessions);
  EXPECT_EQ(ui.messages, (std::vector<std::string>{msg::kPasswordError}));
  EXPECT_EQ(ui.panel.password, "");
  auto rows = search(SearchMode::New);
  // The device is still found at its old address, and nothing appears at the new one.
  EXPECT_FALSE(rowOf(rows, "10.1.5.2").empty()) << rows.dump();
  EXPECT_TRUE(rowOf(rows, "10.1.5.78").empty());
}

TEST_F(ModifyIpSim, DhcpTickedKeepsTheAddressAndSwitchesDhcpOn) {
  webtest::WebSim sim(R"([{"ip": "10.1.5.3", "mac": "00:1A:2B:00:05:03", "type": 600, "password": "pw-des",
                           "gateway": "10.1.0.1"}])");
  ASSERT_TRUE(sim.ready()) << sim.process().output();
  testsupport::RecordingFrontEnd ui;
  ASSERT_TRUE(click(SearchMode::New, "10.1.5.3", ui));
  ui.panel.password = "pw-des";
  ui.panel.dhcpOn = 1;
  ui.panel.ip = ip("10.1.5.79");  // not sent while the address controls are disabled
  telvane::LoginSessions sessions;
  press(SearchMode::New, ui, sessions);
  EXPECT_EQ(ui.messages, (std::vector<std::string>{msg::kModifySuccess}));
  ASSERT_TRUE(sim.waitFor("network-changed via=param-modify old=10.1.5.3 ip=10.1.5.3")) << sim.process().output();
  auto rows = search(SearchMode::New);
  auto row = rowOf(rows, "10.1.5.3");
  ASSERT_FALSE(row.empty()) << rows.dump();
  // The new search shows DHCP as "Open" in the device's row.
  EXPECT_EQ(row[telvane::new_column::Dhcp], "Open");
}

}  // namespace
