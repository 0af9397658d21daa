/*
 * Runs a command-line batch change of device addresses. It searches, picks the targets, plans
 * their new addresses, shows the plan, asks for confirmation and then drives a CBatchModifyRunner.
 * run() owns the whole sequence, and runPlan() builds the Pellora and Quillet adapters on the
 * search session's loop and pumps that loop until the runner stops. The runner's reports arrive
 * through deviceFinished, verificationStarted and deviceVerified and fill ready_. printReady then
 * prints the finished entries in plan order, even when devices finish out of order.
 */
#include "telvane/cli/batch_modify_session.h"

#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>

#include "platform/ipv4.h"
#include "platform/local_addresses.h"
#include "telvane/libraries/device_library_set.h"
#include "telvane/libraries/pellora_library.h"
#include "telvane/libraries/quillet_library.h"
#include "telvane/netconfig/change_channel.h"

namespace telvane::cli {

namespace {

// One turn of the loop at most, so that a login deadline is noticed in time.
constexpr auto kPumpSlice = std::chrono::milliseconds(100);
// Used when the options give no mask and no listed target's mask column parses.
constexpr uint32_t kDefaultMask = 0xFFFFFF00;

// Unlisted targets have no new address; "-" keeps the line's shape.
std::string newAddressText(const BatchPlanEntry& e) {
  return e.target.listed() ? platform::formatIpv4(e.newAddress) : std::string("-");
}

}  // namespace

CCliBatchModifySession::CCliBatchModifySession(const BatchModifyOptions& options, std::ostream& out, std::ostream& err,
                                               std::istream& in)
    : options_(options), out_(out), err_(err), in_(in) {}

// Select-all takes every row. Otherwise the address and MAC selections are gathered separately and
// merged, and any overlap between them is left to mergeTargets.
std::vector<BatchTarget> CCliBatchModifySession::selectTargets() const {
  const SearchMode mode = options_.search.mode;
  if (options_.selectAll) return allTargets(rows_, mode);
  std::vector<BatchTarget> byAddress;
  std::vector<BatchTarget> byMac;
  if (!options_.selectAddresses.empty()) byAddress = targetsByAddress(rows_, mode, options_.selectAddresses);
  if (!options_.selectMacs.empty()) byMac = targetsByMac(rows_, mode, options_.selectMacs);
  return mergeTargets(std::move(byAddress), std::move(byMac));
}

uint32_t CCliBatchModifySession::maskFor(const std::vector<BatchTarget>& targets) const {
  if (options_.mask) return *options_.mask;
  const int column = options_.search.mode == SearchMode::Old ? int{old_column::Mask} : int{new_column::Mask};
  for (const BatchTarget& t : targets)
    if (t.listed())
      if (std::optional<uint32_t> mask = platform::parseIpv4(t.texts[static_cast<size_t>(column)])) return *mask;
  return kDefaultMask;
}

void CCliBatchModifySession::printPlan(const BatchPlan& plan) {
  // With --json, stdout carries only the result objects; the plan goes to the terminal.
  std::ostream& to = options_.json ? err_ : out_;
  to << "Plan: " << plan.listedCount() << " device(s)\n";
  size_t number = 0;
  // Every entry is numbered, listed or not, so the numbers match the order in which the results
  // are printed.
  for (const BatchPlanEntry& e : plan.entries) {
    ++number;
    if (e.target.listed())
      to << "  " << number << ". " << e.target.currentAddress() << " " << e.target.mac() << " -> " << newAddressText(e)
         << "\n";
    else
      to << "  " << number << ". " << e.target.selector << " -> -: " << batch_message::kNotListed << "\n";
  }
  if (plan.gatewayOutsideSegment) to << "Note: the gateway is outside the segment of the new addresses\n";
  to << std::flush;
}

bool CCliBatchModifySession::confirmed(const BatchPlan& plan) {
  const std::string question = "Modify " + std::to_string(plan.listedCount()) + " device(s) as planned?";
  switch (options_.confirm) {
    case ConfirmAnswer::Ok:
      return true;
    case ConfirmAnswer::Cancel:
      err_ << question << " Cancel (no terminal to ask; --yes answers OK)\n";
      return false;
    case ConfirmAnswer::AskTerminal: {
      err_ << question << " [ok/cancel] " << std::flush;
      std::string answer;
      // End of input on the terminal counts as Cancel.
      if (!std::getline(in_, answer)) return false;
      return isOkAnswer(answer);
    }
  }
  // Reached only if confirm holds a value outside the three cases.
  return false;
}

void CCliBatchModifySession::deviceFinished(size_t entry, const BatchOutcome& outcome) {
  // A Pending outcome is not final and is not stored; the entry waits for deviceVerified.
  if (outcome.check == BatchCheck::Pending) return;
  ready_[entry] = outcome;
  printReady();
}

void CCliBatchModifySession::verificationStarted(size_t devices) {
  err_ << "Checking " << devices << " device(s) at their new address by a new search\n" << std::flush;
}

void CCliBatchModifySession::deviceVerified(size_t entry, const BatchOutcome& outcome) {
  ready_[entry] = outcome;
  printReady();
}

// Prints in plan order: printed_ moves past each consecutive ready entry and stops at the first
// gap. With entries 0 and 2 ready, only 0 prints; 1 and 2 print together once 1 arrives.
void CCliBatchModifySession::printReady() {
  for (; printed_ < ready_.size() && ready_[printed_]; ++printed_) printLine(printed_, *ready_[printed_]);
}

void CCliBatchModifySession::printLine(size_t entry, const BatchOutcome& outcome) {
  const BatchPlanEntry& e = plan_->entries[entry];
  // Each JSON line is one object with its keys in insertion order; an unlisted target reports its
  // selector as ip and an empty new_ip.
  if (options_.json) {
    nlohmann::ordered_json line;
    line["ip"] = e.target.listed() ? e.target.currentAddress() : e.target.selector;
    line["mac"] = e.target.mac();
    line["new_ip"] = e.target.listed() ? newAddressText(e) : std::string();
    line["result"] = outcome.text;
    line["success"] = outcome.success;
    out_ << line.dump() << std::endl;
    return;
  }
  if (e.target.listed())
    out_ << e.target.currentAddress() << " " << e.target.mac() << " -> " << newAddressText(e) << ": " << outcome.text
         << std::endl;
  else
    out_ << e.target.selector << " -> -: " << outcome.text << std::endl;
}

int CCliBatchModifySession::run() {
  LibrariesStarted libraries;
  CCliSearchSession search(options_.search, rows_, [] { return platform::localIpv4Addresses(); });
  // Devices still on one factory address each get a row, told apart by their MAC.
  search.controller().discovery().setSharedAddressRows(SharedAddressRows::ApartByMac);
  search.start();
  search.collect();

  // Targets are chosen and the mask is derived only after collect() has filled rows_.
  std::vector<BatchTarget> targets = selectTargets();
  BatchSettings settings;
  settings.startAddress = options_.startIp;
  settings.mask = maskFor(targets);
  settings.gateway = options_.gateway;
  settings.dns = options_.dns;
  settings.user = options_.user;
  settings.password = options_.password;
  const BatchPlan plan = planBatch(rows_, options_.search.mode, std::move(targets), settings);

  int code = kBatchExitFailed;
  // When nothing is listed, each selector that matched nothing is reported, and an empty plan
  // reports that no device was listed at all.
  if (plan.listedCount() == 0) {
    for (const BatchPlanEntry& e : plan.entries)
      err_ << "telvane-cli: no listed device has the address or MAC " << e.target.selector << "\n";
    if (plan.entries.empty()) err_ << "telvane-cli: no device is listed\n";
    code = kBatchExitNothingSelected;
  } else {
    printPlan(plan);
    // A refused plan or a declined confirmation keeps the failure code.
    if (!plan.acceptable()) {
      for (const std::string& why : plan.refusals) err_ << "telvane-cli: refused: " << why << "\n";
    } else if (confirmed(plan)) {
      code = runPlan(search, plan, settings);
    }
  }
  // finish() runs on every path, after runPlan has dropped its adapters.
  search.finish();
  return code;
}

int CCliBatchModifySession::runPlan(CCliSearchSession& search, const BatchPlan& plan, const BatchSettings& settings) {
  const SearchMode mode = options_.search.mode;
  LoginSessions& sessions = search.loginSessions();
  // The adapters live in this frame and share the search session's loop and login sessions. They
  // outlive the runner, which is confined to the inner block.
  CPelloraLibrary pellora(search.loop());
  CQuilletLibrary quillet(search.loop(), sessions);
  CDeviceLibrarySet both(pellora, quillet);
  CDiscoveryChangeChannel channel(search.controller().discovery());
  int code = kBatchExitFailed;
  {
    CBatchModifyRunner runner(mode, channel, both, sessions, search.dispatch(), search.loop(), *this);
    runner.setLoginBound(options_.loginBound);
    runner.setVerification(options_.verify);
    runner.setVerifyWait(options_.verifyWait);
    // printLine reads the runner's own plan through plan_, which is cleared before the runner is
    // destroyed at the end of the block.
    plan_ = &runner.plan();
    ready_.assign(plan.entries.size(), std::nullopt);
    printed_ = 0;
    SelectedDevice panel;
    runner.start(plan, settings, panel);
    // Each turn either starts a device, finishes one, waits for a login result that has a
    // deadline or runs the search after the batch, which ends at its own deadline, so the loop
    // ends.
    while (runner.running()) {
      // Each pump waits at most one slice, or less when a login deadline comes sooner; a deadline
      // 40 ms away shortens the 100 ms slice to 40 ms. A deadline that has already passed is
      // handled before any pump.
      auto until = CCliSearchSession::Clock::now() + kPumpSlice;
      if (auto due = runner.loginDeadline()) {
        if (CCliSearchSession::Clock::now() >= *due) {
          runner.onLoginTimeout();
          continue;
        }
        until = std::min(until, *due);
      }
      search.pump(until);
    }
    // Exit success only when the runner reports that every device succeeded.
    code = runner.allSucceeded() ? kBatchExitSuccess : kBatchExitFailed;
    plan_ = nullptr;
  }
  // Sessions still open end before their adapters go: no callback may reach them afterwards.
  if (sessions.pelloraSession != 0) pellora.pelloraLogout(sessions.pelloraSession);
  if (sessions.quilletSession != 0) quillet.quilletLogout(sessions.quilletSession);
  sessions.pelloraSession = 0;
  sessions.quilletSession = 0;
  // logoutAll ends any other sessions the adapters still hold before they are destroyed.
  pellora.logoutAll();
  quillet.logoutAll();
  return code;
}

}  // namespace telvane::cli
