// telvane-cli modify's front end without a network: the listed row selected as a click selects
// it with the given values put over the panel, message boxes as stdout lines, and the three ways
// the gateway question is answered.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/ipv4.h"
#include "telvane/cli/modify_session.h"

using namespace telvane;
using namespace telvane::cli;

namespace {

// Dereferences the parse result, so only valid dotted addresses may be passed.
uint32_t ip(const char* text) { return *platform::parseIpv4(text); }

// A row in the New mode's column order: the address at index 4, then netmask, gateway, DNS, MAC
// and the HTTP and RTSP ports, with the DHCP text and the type in the last two columns.
std::vector<std::string> newRow(const std::string& address, const std::string& dhcp, const std::string& type) {
  return {"1",         "IPCAMERA",          "Cam", "V5.1.28.5", address, "255.255.0.0", "10.1.0.254",
          "10.1.0.53", "00:11:22:33:44:55", "81",  "554",       "4",     dhcp,          type};
}

struct Streams {
  std::ostringstream out, err;
  // Input the session reads answers from; each case fills it with the text typed.
  std::istringstream in;
};

}  // namespace

TEST(CliModifySelection, TheRowIsSelectedAsAClickSelectsItAndTheOptionsGoOverThePanel) {
  ModifyOptions options;
  options.ip = ip("10.1.2.70");
  options.gateway = ip("10.1.0.1");
  options.password = "pw";
  Streams s;
  CCliModifySession session(options, s.out, s.err, s.in);
  session.rows().setColumnCount(columnCount(SearchMode::New));
  session.rows().appendRow(newRow("10.1.2.9", "Close", "300"));
  session.rows().appendRow(newRow("10.1.2.10", "Open", "300"));
  ASSERT_EQ(rowWithAddress(session.rows(), SearchMode::New, "10.1.2.10"), 1);
  EXPECT_EQ(rowWithAddress(session.rows(), SearchMode::New, "10.1.2.1"), -1) << "whole texts, not prefixes";
  EXPECT_FALSE(session.selectRow(-1));
  ASSERT_TRUE(session.selectRow(1));

  const SelectedDevice d = session.readPanel();
  EXPECT_EQ(d.selectedRow, 1);
  EXPECT_EQ(d.oldIp, ip("10.1.2.10")) << "the device is named by the address it was found with";
  EXPECT_EQ(d.ipText, "10.1.2.10");
  EXPECT_EQ(d.ip, ip("10.1.2.70"));
  // Given options replace the row's values, such as its gateway 10.1.0.254.
  EXPECT_EQ(d.gateway, ip("10.1.0.1"));
  EXPECT_EQ(d.netmask, ip("255.255.0.0")) << "not given: as the row has it";
  EXPECT_EQ(d.dns, ip("10.1.0.53"));
  // The row's "Open" DHCP text reads as 1.
  EXPECT_EQ(d.dhcpOn, 1);
  // The administrator account is filled in, though the options name no user.
  EXPECT_EQ(d.userName, "vexar");
  EXPECT_EQ(d.password, "pw");
  EXPECT_EQ(d.httpPortText, "81");
  EXPECT_EQ(session.typeTextOfRow(1), "300");
  // Row 2 does not exist, so its type text is empty.
  EXPECT_EQ(session.typeTextOfRow(2), "");
}

TEST(CliModifySelection, PortsFollowThePanelsRulesByType) {
  struct Case {
    const char* type;
    const char* rtspAfter;
  };
  // Below 500 the RTSP port is typed; 500-699 it follows the HTTP port; from 700 up it is kept.
  for (Case c : {Case{"300", "1554"}, Case{"600", "8080"}, Case{"750", "554"}}) {
    ModifyOptions options;
    options.httpPort = "8080";
    options.rtspPort = "1554";
    Streams s;
    CCliModifySession session(options, s.out, s.err, s.in);
    session.rows().setColumnCount(columnCount(SearchMode::New));
    session.rows().appendRow(newRow("10.1.2.9", "Close", c.type));
    ASSERT_TRUE(session.selectRow(0));
    // The given HTTP port is taken for every type.
    EXPECT_EQ(session.readPanel().httpPortText, "8080") << c.type;
    EXPECT_EQ(session.readPanel().rtspPortText, c.rtspAfter) << c.type;
  }
}

TEST(CliModifyPrompt, MessagesAreLinesAndTheQuestionIsAnsweredAsAsked) {
  struct Case {
    ConfirmAnswer answer;
    const char* typed;
    bool ok;
  };
  const std::string question = "IP address and gate way are not in the same network segment! are you sure modify?";
  // Ok accepts without reading input, and Cancel refuses even when "ok" is typed. A terminal
  // answer of "ok" or " Yes ", spaces around it included, accepts. "cancel", an empty line or end
  // of input refuses.
  for (Case c : {Case{ConfirmAnswer::Ok, "", true}, Case{ConfirmAnswer::Cancel, "ok\n", false},
                 Case{ConfirmAnswer::AskTerminal, "ok\n", true}, Case{ConfirmAnswer::AskTerminal, " Yes \n", true},
                 Case{ConfirmAnswer::AskTerminal, "cancel\n", false}, Case{ConfirmAnswer::AskTerminal, "\n", false},
                 Case{ConfirmAnswer::AskTerminal, "", false}}) {
    ModifyOptions options;
    options.confirm = c.answer;
    Streams s;
    s.in.str(c.typed);
    CCliModifySession session(options, s.out, s.err, s.in);
    session.showMessage("Password error!");
    EXPECT_EQ(session.confirm(question), c.ok) << c.typed;
    session.showMessage("Modify Success");
    // The question is written to the output like any message, whatever the answer.
    EXPECT_EQ(s.out.str(), "Password error!\n" + question + "\nModify Success\n");
    // lastMessage holds the latest showMessage text, not the question.
    EXPECT_EQ(session.lastMessage(), "Modify Success");
    EXPECT_EQ(s.err.str().empty(), c.answer != ConfirmAnswer::AskTerminal) << "only the terminal is asked";
  }
}
