/*
 * Holds device rows as vectors of texts with one hidden last slot for the row origin, and tells an
 * observer before and after each append, clear and sort. Per-column count maps, built on first
 * lookup and kept current by appendRow, answer containsText without scanning rows. Sorting
 * reorders whole rows with a stable sort, comparing addresses numerically in two columns and
 * precomputed collation keys elsewhere, then rewrites column 0 as running row numbers.
 */
#include "telvane/devicelist/device_row_store.h"

#include <algorithm>
#include <cstdlib>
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
  // An out-of-range row or column yields a reference to a shared empty string.
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount_) return kEmpty;
  return rows_[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

DeviceRowStore::Index& DeviceRowStore::indexFor(int column) const {
  // The index counts how many rows hold each text; it is filled from all rows only when first
  // created, so every later append must update it.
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
  // Fewer texts than columns are padded with empty strings and extra ones cut, so any origin a
  // caller put in the last slot is discarded.
  texts.resize(static_cast<size_t>(columnCount_) + 1);  // the origin last, empty
  texts.back().clear();
  int row = rowCount();
  if (observer_) observer_->rowAboutToBeAppended(row);
  // Only columns already indexed are updated; the rest are built from rows_ when first asked.
  for (auto& [column, index] : indexes_) ++index[texts[static_cast<size_t>(column)]];
  rows_.push_back(std::move(texts));
  if (observer_) observer_->rowAppended(row);
  return row;
}

void DeviceRowStore::setRowOrigin(int row, std::string origin) {
  if (row < 0 || row >= rowCount()) return;
  std::string& slot = rows_[static_cast<size_t>(row)].back();
  // rowsFromRange_ counts rows with a non-empty origin: replacing an empty origin by a range adds
  // 1, clearing one subtracts 1, swapping one range for another adds 0.
  rowsFromRange_ += (origin.empty() ? 0 : 1) - (slot.empty() ? 0 : 1);
  slot = std::move(origin);
}

std::string DeviceRowStore::rowOrigin(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  return rows_[static_cast<size_t>(row)].back();
}

void DeviceRowStore::setRedraw(bool on) {
  if (observer_) observer_->redrawChanged(on);
}

void DeviceRowStore::clear() {
  if (observer_) observer_->aboutToClear();
  rows_.clear();
  rowsFromRange_ = 0;
  // Indexes are emptied but kept, so later appends keep updating them.
  for (auto& [column, index] : indexes_) index.clear();
  if (observer_) observer_->cleared();
}

bool DeviceRowStore::sortByColumn(int column) {
  // Column 0 (the row numbers) and out-of-range columns are refused. Sorting the same column again
  // flips the direction; a new column starts ascending.
  if (column <= 0 || column >= columnCount_) return false;
  ascending_ = column != sortColumn_ ? true : !ascending_;
  sortColumn_ = column;
  if (observer_) observer_->aboutToSort();
  const bool dotted = column == kDottedColumnA || column == kDottedColumnB;
  const auto c = static_cast<size_t>(column);
  if (dotted) {
    // Parse each address once, not once per comparison.
    std::vector<std::pair<uint32_t, size_t>> keys(rows_.size());
    // Each key pairs the numeric value with the row's old position; the stable sort keeps rows
    // with equal values in their earlier order.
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
  // Only column 0 changed, so only its index is stale; the others count texts regardless of row
  // order.
  indexes_.erase(0);  // rebuilt on demand
}

int compareDotted(std::string_view a, std::string_view b) {
  uint32_t x = platform::dottedValue(a), y = platform::dottedValue(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

namespace {

// Base letters of U+00C0..U+017F ('*': not a letter). The case of the entry is the case of the
// character.
constexpr std::string_view kLatinBase =
    "AAAAAAACEEEEIIIIDNOOOOO*OUUUUYTsaaaaaaaceeeeiiiidnooooo*ouuuuyty"
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiJjKkkLlLlLlLlL"
    "lLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";

// One table entry per code point from U+00C0 to U+017F, 192 in all.
static_assert(kLatinBase.size() == 0x180 - 0xC0);

struct Letter {
  char32_t base;      // case-folded, without accent; 0 when not a letter
  char32_t accented;  // case-folded, accent kept
  bool upper;
};

Letter classify(char32_t c) {
  if (c < 0x80) {
    if (c >= 'A' && c <= 'Z') return {c + 32, c + 32, true};
    if (c >= 'a' && c <= 'z') return {c, c, false};
    return {0, 0, false};
  }
  if (c >= 0xC0 && c <= 0x17F) {
    char b = kLatinBase[c - 0xC0];
    if (b == '*') return {0, 0, false};
    bool upper = b >= 'A' && b <= 'Z';
    char32_t lower = static_cast<char32_t>(upper ? b + 32 : b);
    char32_t folded = c;
    // Upper-case letters fold: below U+0100 by adding 32 (0xC9 becomes 0xE9), above it to the next
    // code point, with U+0178 going to U+00FF and U+0130 to plain 'i'.
    if (upper) folded = c < 0x100 ? c + 32 : (c == 0x178 ? 0xFF : c + 1);
    if (c == 0x130) folded = 'i';
    return {lower, folded, upper};
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return {c + 32, c + 32, true};  // Greek capitals
  if (c == 0x3C2) return {0x3C3, 0x3C3, false};                               // final sigma
  if (c >= 0x410 && c <= 0x42F) return {c + 32, c + 32, true};                // Cyrillic capitals
  // U+0400..U+040F fold by adding 80, onto U+0450..U+045F.
  if (c >= 0x400 && c <= 0x40F) return {c + 80, c + 80, true};
  // Every other character above ASCII and Latin-1's symbols counts as a letter of its own.
  if (c >= 0x80 && c < 0xC0) return {0, 0, false};
  return {c, c, false};
}

// Non-letters keep their code point, and all of them lie below U+0180. Digits get 0x10000 plus
// their code point and letters 0x20000 plus the folded base. On the first level, symbols therefore
// sort before digits and digits before letters.
constexpr char32_t kDigitWeight = 0x10000;
constexpr char32_t kLetterWeight = 0x20000;

}  // namespace

TextSortKey makeTextSortKey(std::string_view text) {
  const std::u32string chars = platform::utf8ToCodePoints(text);
  std::u32string primary, accents, cases, ignored;
  primary.reserve(chars.size());
  for (size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    if (c == '-' || c == '\'') {
      // Word sort: hyphens and apostrophes count only after letters, accents and case, by where
      // they stand, so a text without them comes first.
      ignored.push_back(static_cast<char32_t>(i + 1));
      ignored.push_back(c);
      continue;
    }
    Letter l = classify(c);
    if (l.base != 0) {
      primary.push_back(kLetterWeight + l.base);
      // The accent entry is 0 unless the accented form differs from the base, so unaccented
      // letters tie on this level.
      accents.push_back(l.accented == l.base ? 0 : l.accented);
      cases.push_back(l.upper ? 1 : 0);
    } else {
      primary.push_back(c >= '0' && c <= '9' ? kDigitWeight + c : c);
      accents.push_back(0);
      cases.push_back(0);
    }
  }
  // Levels one after the other, each ended by a 0 below every weight, so that a shorter text
  // sorts first on the level where the texts part; the text itself makes the order total.
  TextSortKey key;
  key.key.reserve(primary.size() * 3 + ignored.size() + chars.size() + 4);
  for (const std::u32string* level : {&primary, &accents, &cases, &ignored}) {
    key.key += *level;
    key.key += U'\0';
  }
  key.key += chars;
  return key;
}

int compareTextKeys(const TextSortKey& a, const TextSortKey& b) {
  // basic_string::compare may return any negative or positive value; it is narrowed to -1, 0 or 1.
  int r = a.key.compare(b.key);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int compareText(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  return compareTextKeys(makeTextSortKey(a), makeTextSortKey(b));
}

}  // namespace telvane
