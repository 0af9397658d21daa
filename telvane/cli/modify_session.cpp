/*
 * Runs one Modify IP from the command line. run starts both device libraries, searches through
 * CCliSearchSession, and picks a row by address or by MAC. It then puts the options over the panel
 * and drives CModifyIpCommand, pumping the search's message loop until a login result arrives or
 * loginBound passes. The session serves as the command's front end: message boxes print to out,
 * confirmations follow the ConfirmAnswer, and panel_ is the panel the command reads and writes.
 * The exit code depends on the last message shown.
 */
#include "telvane/cli/modify_session.h"

#include <algorithm>
#include <cctype>
#include <iostream>

#include "platform/local_addresses.h"
#include "telvane/command/library_timing.h"
#include "telvane/libraries/device_library_set.h"
#include "telvane/libraries/pellora_library.h"
#include "telvane/libraries/quillet_library.h"
#include "telvane/netconfig/batch_modify_plan.h"
#include "telvane/netconfig/change_channel.h"
#include "telvane/netconfig/login_watch.h"
#include "telvane/netconfig/modify_messages.h"
#include "telvane/netconfig/modify_rules.h"
#include "telvane/outside/quillet.h"

namespace telvane::cli {

namespace {

// How long one turn of the loop waits for a message while a login result is awaited.
constexpr auto kPumpSlice = std::chrono::milliseconds(100);

}  // namespace

// Both libraries are started with the same wait, attempt and retry figures; the destructor cleans
// both up.
LibrariesStarted::LibrariesStarted() {
  QV_NET_Startup();
  QV_NET_SetWaitTime(kLibraryWaitSeconds, kLibraryLoginAttempts, kLibraryRetrySeconds);
  ZT_NET_Startup();
  ZT_NET_SetWaitTime(kLibraryWaitSeconds, kLibraryLoginAttempts, kLibraryRetrySeconds);
}

LibrariesStarted::~LibrariesStarted() {
  QV_NET_Cleanup();
  ZT_NET_Cleanup();
}

bool isOkAnswer(std::string answer) {
  // Removes every whitespace character, not only at the ends, so " Y e s " becomes "yes" and
  // counts as OK.
  answer.erase(std::remove_if(answer.begin(), answer.end(), [](unsigned char c) { return std::isspace(c); }),
               answer.end());
  // Going through unsigned char keeps isspace and tolower defined for bytes above 127.
  std::transform(answer.begin(), answer.end(), answer.begin(), [](unsigned char c) { return std::tolower(c); });
  return answer == "ok" || answer == "o" || answer == "y" || answer == "yes";
}

CCliModifySession::CCliModifySession(const ModifyOptions& options, std::ostream& out, std::ostream& err,
                                     std::istream& in)
    : options_(options), out_(out), err_(err), in_(in) {}

void CCliModifySession::showMessage(std::string_view text) {
  // Kept so that runCommand can read the outcome from the last message once the command has ended.
  lastMessage_ = std::string(text);
  out_ << text << std::endl;
}

bool CCliModifySession::confirm(std::string_view text) {
  // The question is printed in every mode, so the output shows what was answered.
  out_ << text << std::endl;
  switch (options_.confirm) {
    case ConfirmAnswer::Ok:
      return true;
    case ConfirmAnswer::Cancel:
      return false;
    case ConfirmAnswer::AskTerminal: {
      err_ << "OK or Cancel? [ok/cancel] " << std::flush;
      std::string answer;
      // End of input or a read error answers Cancel.
      if (!std::getline(in_, answer)) return false;
      return isOkAnswer(answer);
    }
  }
  // Reached only for a value outside the three named enumerators.
  return false;
}

std::string CCliModifySession::typeTextOfRow(int row) {
  // The type text is read only in new mode; in old mode, or for a row outside the store, the
  // result is empty.
  if (options_.search.mode != SearchMode::New || row < 0 || row >= rows_.rowCount()) return {};
  return rows_.text(row, new_column::Type);
}

// Only options that were given replace what the selection filled. For example, with only --ip
// given, the mask, gateway and the rest stay as the device listed them.
void CCliModifySession::applyOptions(SelectionEffects effects) {
  if (options_.ip) panel_.ip = *options_.ip;
  if (options_.mask) panel_.netmask = *options_.mask;
  if (options_.gateway) panel_.gateway = *options_.gateway;
  if (options_.dns) panel_.dns = *options_.dns;
  if (options_.dhcp) panel_.dhcpOn = *options_.dhcp ? 1 : 0;
  if (options_.user) panel_.userName = *options_.user;
  if (options_.password) panel_.password = *options_.password;
  // The panel's port edits: the RTSP port cannot be typed for types from 500 up, and follows the
  // HTTP port for 500-699.
  if (options_.rtspPort) {
    // When the type locks the RTSP port, the given value is dropped with a warning, not an error,
    // and the exit code is unaffected.
    if (effects.rtspPortLocked)
      err_ << "telvane-cli: the RTSP port of a device of type " << panel_.type << " is kept; --rtsp-port ignored\n";
    else
      panel_.rtspPortText = *options_.rtspPort;
  }
  if (options_.httpPort) {
    panel_.httpPortText = *options_.httpPort;
    // Called after the HTTP text is set, so that where the type ties the RTSP port to the HTTP
    // port, the new value is followed.
    followHttpPortEdit(panel_);
  }
}

int CCliModifySession::run() {
  // The libraries stay started for the whole run, search included, and are cleaned up when run
  // returns.
  LibrariesStarted libraries;
  CCliSearchSession search(options_.search, rows_, [] { return platform::localIpv4Addresses(); });
  // Devices that share an address are told apart by their MAC only when each has a row.
  if (!options_.selectMac.empty()) search.controller().discovery().setSharedAddressRows(SharedAddressRows::ApartByMac);
  search.start();
  search.collect();
  // The not-listed code stands unless a row is selected and the command runs.
  int code = kModifyExitNotListed;
  if (!selectRow(options_.selectMac.empty() ? rowWithAddress(rows_, options_.search.mode, options_.select)
                                            : rowWithMac(options_.selectMac))) {
    if (options_.selectMac.empty())
      err_ << "telvane-cli: no listed device has the IP address " << options_.select << "\n";
    else
      err_ << "telvane-cli: no listed device has the MAC " << options_.selectMac << "\n";
  } else {
    code = runCommand(search);
  }
  // finish runs on both branches, including when no row matched.
  search.finish();
  return code;
}

int CCliModifySession::rowWithMac(const std::string& mac) const {
  std::vector<BatchTarget> found = targetsByMac(rows_, options_.search.mode, {mac});
  // With several matches, the first row wins; -1 makes selectRow return false.
  return found.empty() ? -1 : found.front().row;
}

bool CCliModifySession::selectRow(int row) {
  std::optional<SelectionEffects> effects = selectListRow(panel_, options_.search.mode, rows_, row);
  if (!effects) return false;
  applyOptions(*effects);
  return true;
}

int CCliModifySession::runCommand(CCliSearchSession& search) {
  const SearchMode mode = options_.search.mode;

  LoginSessions& sessions = search.loginSessions();
  // The adapters post to the search's message loop, so their results reach the dispatch during
  // pump.
  CPelloraLibrary pellora(search.loop());
  CQuilletLibrary quillet(search.loop(), sessions);
  CDeviceLibrarySet both(pellora, quillet);
  CLoginWatch watch(both);
  CDiscoveryChangeChannel channel(search.controller().discovery());
  CModifyIpCommand command(mode, *this, channel, watch, sessions);

  CMessageDispatch& dispatch = search.dispatch();
  // Any routed login message ends the wait: WM_APP_LOGIN_OK goes to onLoginOk, and every other one
  // counts as a failure.
  auto loginResult = [&](Message& m) {
    watch.awaiting = false;
    if (m.id == WM_APP_LOGIN_OK)
      command.onLoginOk();
    else
      command.onLoginFailed();
  };
  dispatch.routeLogin(PendingLogin::QuilletModify, this, loginResult);
  dispatch.routeLogin(PendingLogin::PelloraChange, this, loginResult);
  dispatch.route(WM_APP_DISCONNECTED, this, [&](Message&) { command.onDisconnected(sessions.upgradeState); });

  command.onModifyIp();
  const auto giveUp = CCliSearchSession::Clock::now() + options_.loginBound;
  while (watch.awaiting && CCliSearchSession::Clock::now() < giveUp)
    search.pump(std::min(giveUp, CCliSearchSession::Clock::now() + kPumpSlice));
  // Still awaiting after the loop means the bound passed without a login result.
  const bool timedOut = watch.awaiting;
  if (timedOut)
    err_ << "telvane-cli: the device library gave no login result within "
         << std::chrono::duration_cast<std::chrono::seconds>(options_.loginBound).count() << " s\n";

  // Routes are removed first because their lambdas capture locals of this function.
  dispatch.removeRoutes(this);
  // Sessions still open end before their adapters go: no callback may reach them afterwards.
  if (sessions.pelloraSession != 0) pellora.pelloraLogout(sessions.pelloraSession);
  if (sessions.quilletSession != 0) quillet.quilletLogout(sessions.quilletSession);
  sessions.pelloraSession = 0;
  sessions.quilletSession = 0;
  pellora.logoutAll();
  quillet.logoutAll();
  // Success needs both a login result in time and "Modify Success" as the last message shown; any
  // later message turns the exit code into 1.
  return !timedOut && lastMessage_ == modify_message::kModifySuccess ? kModifyExitSuccess : kModifyExitFailed;
}

}  // namespace telvane::cli
