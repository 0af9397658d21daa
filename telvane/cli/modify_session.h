#pragma once
// Modify IP from the command line: the search of `telvane-cli search`, the row with the given
// address selected as a click selects it, the given values put over the panel's, and the core
// command run on it. Its message boxes become lines on stdout; login results come back through
// the search session's message loop and dispatch, as in the window.
#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "telvane/cli/search_session.h"
#include "telvane/netconfig/device_selection.h"
#include "telvane/netconfig/modify_ip_command.h"

namespace telvane::cli {

// How the gateway confirmation is answered.
enum class ConfirmAnswer { Ok, AskTerminal, Cancel };

// Both device libraries, started as the window starts them, for as long as a command runs.
struct LibrariesStarted {
  LibrariesStarted();
  ~LibrariesStarted();
  LibrariesStarted(const LibrariesStarted&) = delete;
  LibrariesStarted& operator=(const LibrariesStarted&) = delete;
};

// A terminal's answer to an OK / Cancel question: true for ok, o, y or yes (any case, blanks
// ignored).
bool isOkAnswer(std::string answer);

struct ModifyOptions {
  SearchOptions search;
  std::string select;     // the row's "IP address" text
  std::string selectMac;  // or its "MAC" text (compared without case); devices sharing an address get rows of their own
  // Values put over the panel's; unset ones keep what the selection filled in.
  std::optional<uint32_t> ip, mask, gateway, dns;
  std::optional<bool> dhcp;
  std::optional<std::string> httpPort, rtspPort, user, password;
  ConfirmAnswer confirm = ConfirmAnswer::Cancel;
  // How long a login result may take before the command is given up.
  std::chrono::milliseconds loginBound{30000};
};

// Exit codes.
inline constexpr int kModifyExitSuccess = 0;    // ended with "Modify Success"
inline constexpr int kModifyExitFailed = 1;     // any other ending, a Cancel, no login result
inline constexpr int kModifyExitNotListed = 3;  // no listed row has the address

class CCliModifySession : public IModifyFrontEnd {
 public:
  CCliModifySession(const ModifyOptions& options, std::ostream& out, std::ostream& err, std::istream& in);

  // Searches, selects, runs the command until it has ended; returns the exit code.
  int run();

  // The listed rows (the search fills them).
  DeviceRowStore& rows() { return rows_; }
  // Row `row` selected as a click selects it, and the options' values put over the panel. False
  // when there is no such row.
  bool selectRow(int row);

  // IModifyFrontEnd
  void showMessage(std::string_view text) override;
  bool confirm(std::string_view text) override;
  SelectedDevice readPanel() override { return panel_; }
  void writePanel(const SelectedDevice& values) override { panel_ = values; }
  void refreshPanel() override {}
  std::string typeTextOfRow(int row) override;
  void setAddressControl(uint32_t address) override { panel_.ip = address; }
  void focusUserName() override {}
  void clearUpgradeRequest() override {}

  const std::string& lastMessage() const { return lastMessage_; }

 private:
  void applyOptions(SelectionEffects effects);
  int rowWithMac(const std::string& mac) const;
  int runCommand(CCliSearchSession& search);

  ModifyOptions options_;
  std::ostream& out_;
  std::ostream& err_;
  std::istream& in_;
  DeviceRowStore rows_;
  SelectedDevice panel_;
  std::string lastMessage_;
};

}  // namespace telvane::cli
