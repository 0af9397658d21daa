#pragma once
// What the upgrade panel reads and writes of the window that owns it: the device chosen in the
// list and the two busy flags that tie an upgrade to the panel buttons.
#include "telvane/discovery/device_record.h"

namespace telvane {

class IUpgradeOwner {
 public:
  virtual ~IUpgradeOwner() = default;
  virtual SelectedDevice& selectedDevice() = 0;
  // A TCP or library upgrade is running.
  virtual int& upgrading() = 0;
  // A click on Upgrade passed the input checks and its method has not ended yet.
  virtual int& upgradeRequested() = 0;
};

}  // namespace telvane
