/*
 * Prepares and runs `upgrade --batch`. parseBatchSelection turns the --select text into "all" or a
 * list of distinct addresses. batchTargets maps that selection onto the searched rows, and
 * runBatchUpgrade drives a CBatchUpgrade to its end while a CBatchPrinter reports.
 * cliUpgradeMethods and cliWebLoginCheck are filled into BatchUpgradeServices only when the caller
 * leaves those entries empty. The run alternates between printing a snapshot and waiting up to
 * kPrintEvery for the batch to change.
 */
#include "telvane/cli/upgrade_batch.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "platform/ipv4.h"
#include "telvane/cli/upgrade_batch_printer.h"
#include "telvane/libraries/brennic_library.h"
#include "telvane/libraries/quillet_library.h"
#include "telvane/netconfig/web_login.h"
#include "telvane/upgrade/batch_device_row.h"
#include "telvane/upgrade/tcp_upgrade_workers.h"

namespace telvane::cli {

namespace {
// The printer gets a snapshot at least this often even when nothing changes, so the status line
// keeps being redrawn.
constexpr auto kPrintEvery = std::chrono::milliseconds(200);
}  // namespace

std::optional<BatchSelection> parseBatchSelection(const std::string& text, std::string* error) {
  BatchSelection selection;
  // Only the exact text "all" selects every row; anything else is read as a comma-separated list.
  if (text == "all") {
    selection.all = true;
    return selection;
  }
  std::istringstream in(text);
  std::set<std::string> seen;
  for (std::string item; std::getline(in, item, ',');) {
    if (!platform::parseIpv4(item)) {
      if (error) *error = "not a dotted IPv4 address: \"" + item + "\"";
      return std::nullopt;
    }
    // A repeated address is kept once, at its first position: "a,b,a" gives [a, b].
    if (seen.insert(item).second) selection.addresses.push_back(item);
  }
  // "a,,b" and a trailing comma leave an empty item, which the loop refused; an empty text none.
  if (selection.addresses.empty() || text.back() == ',') {
    if (error) *error = "no address given";
    return std::nullopt;
  }
  return selection;
}

BatchTargets batchTargets(const DeviceRowStore& rows, SearchMode mode, const BatchSelection& selection) {
  // The address sits in a different column in each layout, so the mode picks the column to
  // compare.
  const int ipColumn = mode == SearchMode::Old ? int{old_column::Ip} : int{new_column::Ip};
  // Copies every cell of row r and hands them, with the row index, to upgradeTargetOfRow.
  auto deviceOfRow = [&](int r) {
    std::vector<std::string> texts;
    for (int c = 0; c < rows.columnCount(); ++c) texts.push_back(rows.text(r, c));
    return upgradeTargetOfRow(mode, texts, r);
  };
  BatchTargets targets;
  if (selection.all) {
    std::set<std::string> seen;
    for (int r = 0; r < rows.rowCount(); ++r)
      if (seen.insert(rows.text(r, ipColumn)).second) targets.devices.push_back(deviceOfRow(r));
    return targets;
  }
  for (const std::string& ip : selection.addresses) {
    int found = -1;
    for (int r = 0; r < rows.rowCount() && found < 0; ++r)
      if (rows.text(r, ipColumn) == ip) found = r;
    // Missing addresses are collected rather than ending the loop early, so that every one of them
    // can be reported.
    if (found < 0)
      targets.missing.push_back(ip);
    else
      targets.devices.push_back(deviceOfRow(found));
  }
  return targets;
}

UpgradeMethods cliUpgradeMethods(IMessageTarget& target, LoginSessions& sessions) {
  UpgradeMethods methods;
  methods.tcp = std::make_shared<CTcpUpgradeWorkers>();
  methods.quillet = std::make_shared<CQuilletLibrary>(target, sessions);
  methods.brennic = std::make_shared<CBrennicLibrary>();
  return methods;
}

int cliWebLoginCheck(const SelectedDevice& device, const std::string& userName, const std::string& password) {
  // The token VerifyWebLogin fills is dropped; only its return code is passed back.
  WebLoginInputs inputs{userName, password, device.ipText, device.webPort, device.model};
  std::string token;
  return VerifyWebLogin(inputs, token, nullptr);
}

bool runBatchUpgrade(std::vector<SelectedDevice> devices, const BatchRunOptions& options, std::ostream& out,
                     std::ostream& progress, BatchUpgradeServices services) {
  // Empty services fall back to the desktop panel's methods and the real web login check.
  if (!services.methods) services.methods = cliUpgradeMethods;
  if (!services.webLogin) services.webLogin = cliWebLoginCheck;
  BatchUpgradeRequest request;
  request.devices = std::move(devices);
  request.values = options.values;
  request.parallel = options.parallel;
  CBatchUpgrade batch(std::move(request), std::move(services));
  CBatchPrinter printer(out, progress, options.terminal, options.json);
  batch.start();
  uint64_t seen = 0;
  for (;;) {
    // finished is read before the snapshot is taken. The snapshot printed on the last pass is
    // therefore at least as new as the finished state, and no device's ending is lost.
    const bool done = batch.finished();
    printer.update(batch.snapshot());
    if (done) break;
    // seen carries the change count that waitForChange returns, so each wait picks up from the
    // last change observed.
    seen = batch.waitForChange(seen, kPrintEvery);
  }
  const BatchSummary summary = batch.summary();
  printer.finish(summary);
  // An empty batch returns false, since nothing succeeded, and so does any failure or skip.
  return summary.failed == 0 && summary.skipped == 0 && summary.succeeded > 0;
}

}  // namespace telvane::cli
