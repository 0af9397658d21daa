#pragma once
// `telvane-cli upgrade --batch`: the same package to every selected device, at most --parallel
// at once, each through the panel's upgrade command in a session of its own.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "telvane/devicelist/device_row_store.h"
#include "telvane/upgrade/batch_upgrade.h"

namespace telvane::cli {

// "all", or dotted IPv4 addresses separated by commas.
struct BatchSelection {
  bool all = false;
  std::vector<std::string> addresses;  // without repeats, in the order given
};
// Nothing, with `error` set, when the text is neither.
std::optional<BatchSelection> parseBatchSelection(const std::string& text, std::string* error = nullptr);

struct BatchTargets {
  std::vector<SelectedDevice> devices;  // in list order for "all", else in the order given
  std::vector<std::string> missing;     // named addresses that no row lists
};
// Each address once: a device listed twice (once per discovery path) is upgraded once, through
// its first row, as a click on the first row would.
BatchTargets batchTargets(const DeviceRowStore& rows, SearchMode mode, const BatchSelection& selection);

// The methods of the desktop panel for one device; its Quillet callbacks post to its session.
UpgradeMethods cliUpgradeMethods(IMessageTarget& target, LoginSessions& sessions);
// VerifyWebLogin with the device's own address, port and model.
int cliWebLoginCheck(const SelectedDevice& device, const std::string& userName, const std::string& password);

struct BatchRunOptions {
  UpgradePanelValues values;
  int parallel = kBatchDefaultParallel;
  bool json = false;
  bool terminal = false;  // the error stream is a terminal
};

// Runs the batch to its end, writing as CBatchPrinter does. True when every device succeeded.
bool runBatchUpgrade(std::vector<SelectedDevice> devices, const BatchRunOptions& options, std::ostream& out,
                     std::ostream& progress, BatchUpgradeServices services = {});

}  // namespace telvane::cli
