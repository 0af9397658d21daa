#pragma once
// What the search needs of its front end: the device list, and a wait shown while the ONVIF
// search runs. The desktop window shows its wait dialog modally; telvane-cli runs its message
// loop until the wait is over.
#include "telvane/devicelist/device_list.h"

namespace telvane {

class ISearchView {
 public:
  virtual ~ISearchView() = default;
  // The list that found devices are appended to.
  virtual IDeviceList& rows() = 0;
  virtual void clearRows() = 0;
  // Shows the wait and returns when it has ended, with the result it ended with (kWaitCancelled
  // of search_controller.h when the user cancelled it). Messages keep being dispatched
  // meanwhile, so rows are added while it runs.
  virtual int runWait() = 0;
  // Ends the running wait with `result`; only called while runWait() runs.
  virtual void endWait(int result) = 0;
};

}  // namespace telvane
