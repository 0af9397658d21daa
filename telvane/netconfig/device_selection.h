#pragma once
// Choosing a device in the list, the same for the window and telvane-cli: a row copied into
// SelectedDevice as a click copies it, with what the panel has to show for it; and the selection
// dropped when the list it named is cleared.
#include <optional>

#include "telvane/devicelist/device_list.h"
#include "telvane/discovery/device_record.h"

namespace telvane {

// What the edit panel does besides showing the new values (New layout; the Old layout changes
// nothing else).
struct SelectionEffects {
  bool addressFieldsEnabled = true;  // IP, mask, gateway, DNS: off while the row's DHCP is on
  bool rtspPortLocked = false;       // types 500 and up keep their RTSP port
  bool resetUpgradePanel = false;    // progress back to 0..100 at 0, the panel's password emptied
};

// Row `row` of `rows` becomes the selected device: the position is stored (-1 when `row` names no
// row, and nothing else changes), the row's texts are copied by layout. `device` should hold the
// panel's current values (the caller reads the controls first). Returns the panel's effects, or
// nothing when no row was chosen.
std::optional<SelectionEffects> selectListRow(SelectedDevice& device, SearchMode mode, const IDeviceList& rows,
                                              int row);

// The list that held the selected device was cleared: no device is selected any more, and the
// panel describes none. The user name stays (it names the administrator, not the device).
SelectionEffects clearSelection(SelectedDevice& device);

// The user edited the HTTP port (the panel's value is already in `device`): devices of types 500
// to 699 serve RTSP on their HTTP port, so the RTSP port follows it.
void followHttpPortEdit(SelectedDevice& device);

// The first row whose "IP address" column is exactly `address`, or -1.
int rowWithAddress(const IDeviceList& rows, SearchMode mode, const std::string& address);

}  // namespace telvane
