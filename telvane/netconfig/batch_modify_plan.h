#pragma once
// The plan of a batch Modify IP: which listed devices change, in list order, and the consecutive
// addresses they get from a start address, with one mask, gateway, DNS and password for all. A
// plan that would give an address twice, take a listed device's address or leave the mask's
// segment is refused as a whole before anything goes out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "telvane/devicelist/device_list.h"
#include "telvane/discovery/device_record.h"

namespace telvane {

// What the batch gives every device.
struct BatchSettings {
  uint32_t startAddress = 0;
  uint32_t mask = 0xFFFFFF00;
  // Unset: each device keeps the gateway or DNS its row shows.
  std::optional<uint32_t> gateway;
  std::optional<uint32_t> dns;
  std::string user = "vexar";
  std::string password;
};

// One selected device, with its row's texts as they were when it was chosen: the batch works on
// these even if the list is cleared meanwhile.
struct BatchTarget {
  int row = -1;          // -1: no listed device matched `selector`
  std::string selector;  // the address or MAC text the user named it by ("" for a chosen row)
  DeviceRecord texts;    // the row, in the search mode's layout (empty when not listed)

  bool listed() const { return row >= 0; }
  std::string mac() const;
  std::string currentAddress() const;
};

struct BatchPlanEntry {
  BatchTarget target;
  uint32_t newAddress = 0;  // 0 for a device that is not listed
};

struct BatchPlan {
  SearchMode mode = SearchMode::New;
  std::vector<BatchPlanEntry> entries;  // listed devices in list order, then the selectors not found
  // Why the plan may not run; empty when it may.
  std::vector<std::string> refusals;
  // The gateway lies outside the segment of the new addresses: each device's command will ask,
  // and the batch's one confirmation answers for all of them.
  bool gatewayOutsideSegment = false;

  bool acceptable() const { return refusals.empty(); }
  size_t listedCount() const;
};

// Selecting targets, each list in list order with duplicates dropped. A text that names no listed
// device becomes a target that is not listed (it ends as a failure of its own, not as an abort).
// Every row whose "IP address" is one of `addresses` (devices sharing an address are all taken).
std::vector<BatchTarget> targetsByAddress(const IDeviceList& rows, SearchMode mode,
                                          const std::vector<std::string>& addresses);
// The row whose "MAC" is each of `macs`, compared without case.
std::vector<BatchTarget> targetsByMac(const IDeviceList& rows, SearchMode mode, const std::vector<std::string>& macs);
std::vector<BatchTarget> allTargets(const IDeviceList& rows, SearchMode mode);
// Rows chosen in the list (the window's extended selection); positions that name no row are
// left out.
std::vector<BatchTarget> targetsOfRows(const IDeviceList& rows, SearchMode mode, const std::vector<int>& positions);
// Both selections together, listed targets in list order first, then the selectors not found.
std::vector<BatchTarget> mergeTargets(std::vector<BatchTarget> a, std::vector<BatchTarget> b);

// The listed targets get consecutive addresses from `settings.startAddress`, skipping addresses
// that the address octet rule refuses (last octet 0 or 255) and the segment's own network and
// broadcast addresses. Refused: a mask the mask rule refuses, a start address the octet rule
// refuses, an address past 255.255.255.255 or outside the start address's masked segment, an
// address held by a listed device other than the one it is planned for, and devices that share an
// address but cannot be told apart by their change command (Old mode names devices only by
// address; a device without a MAC is named by its address too).
BatchPlan planBatch(const IDeviceList& rows, SearchMode mode, std::vector<BatchTarget> targets,
                    const BatchSettings& settings);

// MAC texts compared as the list shows them, without case.
bool sameMac(std::string_view a, std::string_view b);

}  // namespace telvane
