/*
 * Plans a batch change of device addresses from the rows of the search list. Targets are chosen by
 * address, by MAC, by row position or as all rows, and mergeTargets joins two selections; a
 * selector that matches no row becomes an unlisted target with row -1 and no texts. planBatch
 * gives the listed targets consecutive addresses inside the segment of the start address and mask.
 * It collects refusals for a bad mask or start, for running out of the segment, for clashes with
 * listed addresses and for devices that share a current address.
 */
#include "telvane/netconfig/batch_modify_plan.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "platform/ipv4.h"
#include "telvane/netconfig/modify_messages.h"
#include "telvane/netconfig/modify_rules.h"

namespace telvane {

namespace {

int macColumn(SearchMode mode) { return mode == SearchMode::Old ? int{old_column::Mac} : int{new_column::Mac}; }

DeviceRecord rowTexts(const IDeviceList& rows, SearchMode mode, int row) {
  DeviceRecord texts;
  const int columns = columnCount(mode);
  texts.reserve(static_cast<size_t>(columns));
  // Every column is copied; their count later tells BatchTarget::mac and currentAddress which
  // mode's columns the texts follow.
  for (int c = 0; c < columns; ++c) texts.push_back(rows.text(row, c));
  return texts;
}

BatchTarget listedTarget(const IDeviceList& rows, SearchMode mode, int row, std::string selector = {}) {
  return BatchTarget{row, std::move(selector), rowTexts(rows, mode, row)};
}

// A MAC that names nothing: a change command carrying it falls back to the device's address.
bool noMac(std::string_view mac) {
  // For example, "00:00:00:00:00:00", "0000-0000" and the empty text all count as no MAC.
  return mac.empty() || std::all_of(mac.begin(), mac.end(), [](char c) { return c == '0' || c == ':' || c == '-'; });
}

// Picks the rows `matches` accepts (in list order) and turns each selector that matched nothing
// into a target of its own.
template <typename Match>
std::vector<BatchTarget> select(const IDeviceList& rows, SearchMode mode, const std::vector<std::string>& selectors,
                                Match matches) {
  std::vector<BatchTarget> out;
  std::vector<bool> used(selectors.size(), false);
  for (int r = 0; r < rows.rowCount(); ++r) {
    bool chosen = false;
    std::string by;
    for (size_t s = 0; s < selectors.size(); ++s) {
      if (!matches(rows, r, selectors[s])) continue;
      // Every matching selector is marked used, but the target keeps only the first one, so a row
      // matched by two selectors appears once.
      if (!chosen) by = selectors[s];
      chosen = true;
      used[s] = true;
    }
    if (chosen) out.push_back(listedTarget(rows, mode, r, by));
  }
  std::set<std::string> missing;
  for (size_t s = 0; s < selectors.size(); ++s)
    if (!used[s] && missing.insert(selectors[s]).second) out.push_back(BatchTarget{-1, selectors[s], {}});
  return out;
}

}  // namespace

bool sameMac(std::string_view a, std::string_view b) {
  // Case-insensitive but separator-sensitive: "aa:bb" equals "AA:BB" but not "aa-bb".
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

std::string BatchTarget::mac() const {
  if (texts.empty()) return {};
  // Empty texts (an unlisted target) give an empty MAC.
  return texts.size() == static_cast<size_t>(old_column::Count) ? texts[old_column::Mac] : texts[new_column::Mac];
}

std::string BatchTarget::currentAddress() const {
  if (texts.empty()) return {};
  return texts.size() == static_cast<size_t>(old_column::Count) ? texts[old_column::Ip] : texts[new_column::Ip];
}

size_t BatchPlan::listedCount() const {
  return static_cast<size_t>(
      std::count_if(entries.begin(), entries.end(), [](const BatchPlanEntry& e) { return e.target.listed(); }));
}

std::vector<BatchTarget> targetsByAddress(const IDeviceList& rows, SearchMode mode,
                                          const std::vector<std::string>& addresses) {
  const int column = ipColumn(mode);
  return select(rows, mode, addresses,
                [column](const IDeviceList& l, int r, const std::string& a) { return l.text(r, column) == a; });
}

std::vector<BatchTarget> targetsByMac(const IDeviceList& rows, SearchMode mode, const std::vector<std::string>& macs) {
  const int column = macColumn(mode);
  return select(rows, mode, macs,
                [column](const IDeviceList& l, int r, const std::string& m) { return sameMac(l.text(r, column), m); });
}

std::vector<BatchTarget> allTargets(const IDeviceList& rows, SearchMode mode) {
  std::vector<BatchTarget> out;
  for (int r = 0; r < rows.rowCount(); ++r) out.push_back(listedTarget(rows, mode, r));
  return out;
}

std::vector<BatchTarget> targetsOfRows(const IDeviceList& rows, SearchMode mode, const std::vector<int>& positions) {
  std::set<int> chosen;
  for (int p : positions)
    if (p >= 0 && p < rows.rowCount()) chosen.insert(p);
  std::vector<BatchTarget> out;
  for (int r : chosen) out.push_back(listedTarget(rows, mode, r));
  return out;
}

std::vector<BatchTarget> mergeTargets(std::vector<BatchTarget> a, std::vector<BatchTarget> b) {
  std::map<int, BatchTarget> listed;
  std::vector<BatchTarget> missing;
  for (auto* list : {&a, &b})
    for (BatchTarget& t : *list) {
      // try_emplace keeps the first target for a row and leaves a later one unmoved; the output
      // lists listed targets by row, then every unlisted one in a-then-b order, duplicates
      // included.
      if (t.listed())
        listed.try_emplace(t.row, std::move(t));
      else
        missing.push_back(std::move(t));
    }
  std::vector<BatchTarget> out;
  for (auto& [row, t] : listed) out.push_back(std::move(t));
  for (BatchTarget& t : missing) out.push_back(std::move(t));
  return out;
}

BatchPlan planBatch(const IDeviceList& rows, SearchMode mode, std::vector<BatchTarget> targets,
                    const BatchSettings& settings) {
  BatchPlan plan;
  plan.mode = mode;
  const std::string start = platform::formatIpv4(settings.startAddress);
  const std::string maskText = platform::formatIpv4(settings.mask);
  // Refusals accumulate and planning goes on, so the caller sees every problem at once.
  if (!maskPasses(maskText)) plan.refusals.push_back(std::string(modify_message::kInvalidNetmask) + ": " + maskText);
  if (!addressOctetPasses(settings.startAddress))
    plan.refusals.push_back("The start address " + start + " ends in 0 or 255");

  // Listed addresses, for the clash test: address -> the rows holding it.
  std::multimap<std::string, int> listedAt;
  const int ipCol = ipColumn(mode);
  // A multimap, because several rows can show the same address.
  for (int r = 0; r < rows.rowCount(); ++r) listedAt.emplace(rows.text(r, ipCol), r);

  const uint64_t segment = settings.startAddress & settings.mask;
  const uint32_t hostBits = ~settings.mask;
  uint64_t next = settings.startAddress;
  bool outOfRange = false;
  for (BatchTarget& t : targets) {
    BatchPlanEntry e{std::move(t), 0};
    // Unlisted targets get no address, and neither does any target once plan.acceptable() is false
    // or the range has run out; newAddress 0 means none below.
    if (e.target.listed() && plan.acceptable() && !outOfRange) {
      // Skip what can never be a device's address.
      auto unusable = [&](uint64_t a) {
        const uint32_t host = static_cast<uint32_t>(a) & hostBits;
        return !addressOctetPasses(static_cast<uint32_t>(a)) || (hostBits != 0 && (host == 0 || host == hostBits));
      };
      while (next <= 0xFFFFFFFFu && unusable(next) && (next & settings.mask) == segment) ++next;
      if (next > 0xFFFFFFFFu) {
        plan.refusals.push_back("The addresses run past 255.255.255.255");
        // outOfRange stops further assignment, so this refusal is added once.
        outOfRange = true;
      } else if ((next & settings.mask) != segment) {
        plan.refusals.push_back(platform::formatIpv4(static_cast<uint32_t>(next)) + " leaves the segment of " + start +
                                " with mask " + maskText);
        outOfRange = true;
      } else {
        e.newAddress = static_cast<uint32_t>(next++);
      }
    }
    plan.entries.push_back(std::move(e));
  }

  std::map<std::string, std::vector<const BatchPlanEntry*>> byCurrent;
  for (const BatchPlanEntry& e : plan.entries) {
    if (!e.target.listed()) continue;
    // Points into plan.entries, which does not change after this point.
    byCurrent[e.target.currentAddress()].push_back(&e);
    if (e.newAddress == 0) continue;
    const std::string planned = platform::formatIpv4(e.newAddress);
    // Compared as text against the addresses now listed; the target's own row is skipped, and the
    // break keeps it to one refusal per entry.
    auto [from, to] = listedAt.equal_range(planned);
    for (auto it = from; it != to; ++it) {
      if (it->second == e.target.row) continue;
      plan.refusals.push_back(planned + " (planned for " + e.target.mac() + ") is the address of the listed device " +
                              rows.text(it->second, macColumn(mode)));
      break;
    }
  }
  for (const auto& [address, sharing] : byCurrent) {
    if (sharing.size() < 2) continue;
    // Old mode never tells sharers apart; New mode can only if each of them has a real MAC.
    const bool apart =
        mode == SearchMode::New &&
        std::none_of(sharing.begin(), sharing.end(), [](const BatchPlanEntry* e) { return noMac(e->target.mac()); });
    if (!apart)
      plan.refusals.push_back(std::to_string(sharing.size()) + " selected devices share the address " + address +
                              (mode == SearchMode::Old ? " and the Old search mode names devices only by address"
                                                       : " and not all of them have a MAC to tell them apart"));
  }

  // An absent gateway or one of 0 skips the test; a gateway outside any planned address's segment
  // sets only a flag, not a refusal.
  if (settings.gateway && *settings.gateway != 0) {
    for (const BatchPlanEntry& e : plan.entries)
      if (e.newAddress != 0 &&
          !sameMaskedSegment(platform::formatIpv4(e.newAddress), maskText, platform::formatIpv4(*settings.gateway))) {
        plan.gatewayOutsideSegment = true;
        break;
      }
  }
  // Added only when nothing else was refused, so a plan with no listed target always carries at
  // least one refusal.
  if (plan.listedCount() == 0 && plan.refusals.empty()) plan.refusals.push_back("No listed device is selected");
  return plan;
}

}  // namespace telvane
