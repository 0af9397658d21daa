#pragma once
// The device a list row names, for an upgrade that was not started by a click on that row (the
// command line, the batch): the row is taken as a click takes it, and in the Old layout the address
// and HTTP port come from the row too. A click on an Old-layout row changes only Old IP, so the
// address and port the upgrade connects to would stay the placeholder's and the package would go to
// another device.
#include <span>
#include <string>

#include "telvane/discovery/device_record.h"

namespace telvane {

SelectedDevice upgradeTargetOfRow(SearchMode mode, std::span<const std::string> row, int rowIndex);

}  // namespace telvane
