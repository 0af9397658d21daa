/*
 * Turns a click on a device-list row into SelectedDevice values plus the edit-panel effects that
 * go with them. It also empties the selection when its list is cleared, makes the RTSP port follow
 * HTTP edits for types 500 to 699, and finds a row by its address text. Row texts are read column
 * by column in the layout of the search mode. The type bounds here decide both the RTSP lock and
 * the port copy.
 */
#include "telvane/netconfig/device_selection.h"

#include <vector>

#include "telvane/netconfig/modify_rules.h"

namespace telvane {

namespace {
constexpr int32_t kLockedPortTypeFrom = 500;
constexpr int32_t kCopiedPortTypeTo = 699;
}  // namespace

void followHttpPortEdit(SelectedDevice& device) {
  const int32_t type = decimalValue(device.type);
  // For example, type text "650" gives 650, which lies in 500..699, so the RTSP text becomes the
  // HTTP text. "700", or an empty type that reads as 0, leaves RTSP alone.
  if (type >= kLockedPortTypeFrom && type <= kCopiedPortTypeTo) device.rtspPortText = device.httpPortText;
}

std::optional<SelectionEffects> selectListRow(SelectedDevice& device, SearchMode mode, const IDeviceList& rows,
                                              int row) {
  // A row out of range only resets selectedRow. Every other field keeps the panel's values.
  if (row < 0 || row >= rows.rowCount()) {
    device.selectedRow = -1;
    return std::nullopt;
  }
  const int columns = columnCount(mode);
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) texts.push_back(rows.text(row, c));
  fillSelectedDevice(device, mode, texts, row);

  SelectionEffects effects;
  if (mode == SearchMode::New) {
    // The address fields are enabled only when the DHCP text is exactly kDhcpOff. In the Old
    // layout every effect keeps its default.
    effects.addressFieldsEnabled = texts[new_column::Dhcp] == kDhcpOff;
    // An empty Type reads as 0, so it stays unlocked. "500" and above lock the RTSP port.
    effects.rtspPortLocked = decimalValue(texts[new_column::Type]) >= kLockedPortTypeFrom;
    effects.resetUpgradePanel = true;
  }
  return effects;
}

SelectionEffects clearSelection(SelectedDevice& device) {
  // Starting from a default record drops every device field. Only the user name is carried over.
  SelectedDevice cleared;
  cleared.userName = device.userName;
  // No row: the Type of "row -1" is empty, and the current address 0.0.0.0 fails the first check
  // of every path.
  cleared.selectedRow = -1;
  cleared.oldIp = 0;
  cleared.ip = 0;
  cleared.ipText.clear();
  cleared.webPort.clear();
  cleared.model.clear();
  cleared.type.clear();
  device = cleared;
  return SelectionEffects{};
}

int rowWithAddress(const IDeviceList& rows, SearchMode mode, const std::string& address) {
  const int column = ipColumn(mode);
  // The match is on exact text, so an address with stray spaces is not found.
  for (int r = 0; r < rows.rowCount(); ++r)
    if (rows.text(r, column) == address) return r;
  return -1;
}

}  // namespace telvane
