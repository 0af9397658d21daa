#pragma once
// One search from the command line: the discovery core, run by a message loop of its own in
// place of the main window.
#include <chrono>
#include <ostream>

#include "telvane/devicelist/device_row_store.h"
#include "telvane/discovery/device_record.h"

namespace telvane::cli {

struct SearchOptions {
  SearchMode mode = SearchMode::New;
  int waitMs = 3000;          // after the requests are sent
  bool onvif = true;          // New mode only
  bool onvifAllInterfaces = false;
};

struct SearchTiming {
  std::chrono::steady_clock::time_point requestsSent;
  std::chrono::steady_clock::time_point lastRowListed;  // == requestsSent when no row came
};

// Runs the search and leaves the rows, in list order, in `rows` (set to the mode's layout).
SearchTiming runSearch(const SearchOptions& options, DeviceRowStore& rows);

}  // namespace telvane::cli
