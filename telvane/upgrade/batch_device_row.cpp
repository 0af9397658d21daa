/*
 * Builds a row's upgrade target as a click would, then, in the Old layout only, takes the web port
 * and address from the row's HTTP port and IP columns when the row reaches them.
 */
#include "telvane/upgrade/batch_device_row.h"

namespace telvane {

SelectedDevice upgradeTargetOfRow(SearchMode mode, std::span<const std::string> row, int rowIndex) {
  SelectedDevice device;
  fillSelectedDevice(device, mode, row, rowIndex);
  if (mode == SearchMode::Old) {
    constexpr auto ip = static_cast<size_t>(old_column::Ip);
    constexpr auto port = static_cast<size_t>(old_column::HttpPort);
    if (row.size() > ip) device.ipText = row[ip];
    if (row.size() > port) device.webPort = row[port];
  }
  return device;
}

}  // namespace telvane
