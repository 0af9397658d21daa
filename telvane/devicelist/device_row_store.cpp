#include "telvane/devicelist/device_row_store.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <locale>
#include <string>

#include "platform/ipv4.h"
#include "platform/text_codec.h"

namespace telvane {

namespace {
const std::string kEmpty;
constexpr int kDottedColumnA = 3;
constexpr int kDottedColumnB = 4;
}  // namespace

DeviceRowStore::DeviceRowStore(int columnCount) : columnCount_(columnCount) {}

void DeviceRowStore::setColumnCount(int count) {
  clear();
  columnCount_ = count;
}

const std::string& DeviceRowStore::text(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount_) return kEmpty;
  return rows_[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

DeviceRowStore::Index& DeviceRowStore::indexFor(int column) const {
  auto [it, created] = indexes_.try_emplace(column);
  if (created)
    for (const auto& r : rows_) ++it->second[r[static_cast<size_t>(column)]];
  return it->second;
}

bool DeviceRowStore::containsText(int column, std::string_view text) const {
  if (column < 0 || column >= columnCount_) return false;
  const Index& index = indexFor(column);
  return index.find(text) != index.end();
}

int DeviceRowStore::appendRow(std::vector<std::string> texts) {
  texts.resize(static_cast<size_t>(columnCount_));
  int row = rowCount();
  if (observer_) observer_->rowAboutToBeAppended(row);
  for (auto& [column, index] : indexes_) ++index[texts[static_cast<size_t>(column)]];
  rows_.push_back(std::move(texts));
  if (observer_) observer_->rowAppended(row);
  return row;
}

void DeviceRowStore::setRedraw(bool on) {
  if (observer_) observer_->redrawChanged(on);
}

void DeviceRowStore::clear() {
  if (observer_) observer_->aboutToClear();
  rows_.clear();
  for (auto& [column, index] : indexes_) index.clear();
  if (observer_) observer_->cleared();
}

bool DeviceRowStore::sortByColumn(int column) {
  if (column <= 0 || column >= columnCount_) return false;
  ascending_ = column != sortColumn_ ? true : !ascending_;
  sortColumn_ = column;
  if (observer_) observer_->aboutToSort();
  const bool dotted = column == kDottedColumnA || column == kDottedColumnB;
  const auto c = static_cast<size_t>(column);
  if (dotted) {
    // Parse each address once, not once per comparison.
    std::vector<std::pair<uint32_t, size_t>> keys(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) keys[i] = {platform::dottedValue(rows_[i][c]), i};
    std::stable_sort(keys.begin(), keys.end(), [this](const auto& a, const auto& b) {
      return ascending_ ? a.first < b.first : a.first > b.first;
    });
    std::vector<std::vector<std::string>> sortedRows;
    sortedRows.reserve(rows_.size());
    for (auto& k : keys) sortedRows.push_back(std::move(rows_[k.second]));
    rows_ = std::move(sortedRows);
  } else {
    // Collation keys once per row; comparing them is then a plain string comparison.
    std::vector<std::pair<TextSortKey, size_t>> keys;
    keys.reserve(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) keys.emplace_back(makeTextSortKey(rows_[i][c]), i);
    std::stable_sort(keys.begin(), keys.end(), [this](const auto& a, const auto& b) {
      int r = compareTextKeys(a.first, b.first);
      return ascending_ ? r < 0 : r > 0;
    });
    std::vector<std::vector<std::string>> sortedRows;
    sortedRows.reserve(rows_.size());
    for (auto& k : keys) sortedRows.push_back(std::move(rows_[k.second]));
    rows_ = std::move(sortedRows);
  }
  renumber();
  if (observer_) observer_->sorted();
  return true;
}

void DeviceRowStore::renumber() {
  for (size_t i = 0; i < rows_.size(); ++i) rows_[i][0] = std::to_string(i + 1);
  indexes_.erase(0);  // rebuilt on demand
}

int compareDotted(std::string_view a, std::string_view b) {
  uint32_t x = platform::dottedValue(a), y = platform::dottedValue(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

namespace {
const std::locale& collationLocale() {
  static const std::locale loc = [] {
    try {
      return std::locale("");
    } catch (...) {
      return std::locale::classic();
    }
  }();
  return loc;
}
}  // namespace

TextSortKey makeTextSortKey(std::string_view text) {
  TextSortKey key;
  key.text = platform::utf8ToWide(text);
  std::wstring folded = key.text;
  for (auto& ch : folded) ch = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ch)));
  const auto& coll = std::use_facet<std::collate<wchar_t>>(collationLocale());
  key.collation = coll.transform(folded.data(), folded.data() + folded.size());
  return key;
}

int compareTextKeys(const TextSortKey& a, const TextSortKey& b) {
  if (int r = a.collation.compare(b.collation); r != 0) return r < 0 ? -1 : 1;
  // Same letters: lower case sorts before upper case at the first difference.
  const std::wstring& wa = a.text;
  const std::wstring& wb = b.text;
  for (size_t i = 0; i < wa.size() && i < wb.size(); ++i) {
    if (wa[i] == wb[i]) continue;
    bool lowerA = std::iswlower(static_cast<wint_t>(wa[i])) != 0;
    bool lowerB = std::iswlower(static_cast<wint_t>(wb[i])) != 0;
    if (lowerA != lowerB) return lowerA ? -1 : 1;
    return wa[i] < wb[i] ? -1 : 1;
  }
  return wa.size() < wb.size() ? -1 : (wa.size() > wb.size() ? 1 : 0);
}

int compareText(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  return compareTextKeys(makeTextSortKey(a), makeTextSortKey(b));
}

}  // namespace telvane
