#pragma once
// The rows of the device list: append, clear, sort by column with renumbering. The only store of
// found devices. Lookups by text go through per-column indexes kept in step with the rows, so a
// duplicate test stays cheap with ten thousand rows.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "telvane/devicelist/device_list.h"

namespace telvane {

class IRowStoreObserver {
 public:
  virtual ~IRowStoreObserver() = default;
  virtual void rowAboutToBeAppended(int row) = 0;
  virtual void rowAppended(int row) = 0;
  virtual void aboutToClear() = 0;
  virtual void cleared() = 0;
  virtual void aboutToSort() = 0;
  virtual void sorted() = 0;
  virtual void redrawChanged(bool on) = 0;
};

class DeviceRowStore : public IDeviceList {
 public:
  explicit DeviceRowStore(int columnCount = 0);

  void setColumnCount(int count);
  int columnCount() const { return columnCount_; }
  void setObserver(IRowStoreObserver* observer) { observer_ = observer; }

  int rowCount() const override { return static_cast<int>(rows_.size()); }
  const std::string& text(int row, int column) const override;
  bool containsText(int column, std::string_view text) const override;
  int appendRow(std::vector<std::string> texts) override;
  void setRedraw(bool on) override;
  void setRowOrigin(int row, std::string origin) override;
  std::string rowOrigin(int row) const override;
  // True when some row came from a range search.
  bool anyRowFromRange() const { return rowsFromRange_ > 0; }

  void clear();

  // A column click. Column 0 (Index) does nothing and returns false. Otherwise the direction
  // flips on a repeated click, the rows are sorted and renumbered, and it returns true.
  bool sortByColumn(int column);
  int sortColumn() const { return sortColumn_; }
  bool sortAscending() const { return ascending_; }

 private:
  struct TransparentHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Index = std::unordered_map<std::string, int, TransparentHash, std::equal_to<>>;
  void renumber();
  Index& indexFor(int column) const;

  int columnCount_;
  // Each row holds its column texts and, after them, its origin, so that sorting moves both.
  std::vector<std::vector<std::string>> rows_;
  int rowsFromRange_ = 0;
  // Column -> (text -> number of rows holding it). Built on first lookup, then kept current.
  mutable std::unordered_map<int, Index> indexes_;
  int sortColumn_ = -1;
  bool ascending_ = true;
  IRowStoreObserver* observer_ = nullptr;
};

// Sorting comparisons, three-way (<0, 0, >0).
// Dotted numbers, read leniently (platform::dottedValue).
int compareDotted(std::string_view a, std::string_view b);
// The list's text order, the same whatever the user's locale: letters compare first without case
// or accents (hyphens and apostrophes do not count there, as in a word sort), then unaccented
// before accented, then lower case before upper case, and last the texts as written. Punctuation
// sorts before digits, digits before letters.
int compareText(std::string_view a, std::string_view b);
// The same comparison with the per-text work done once, for sorting many rows: keys compare as
// plain strings.
struct TextSortKey {
  std::u32string key;
};
TextSortKey makeTextSortKey(std::string_view text);
int compareTextKeys(const TextSortKey& a, const TextSortKey& b);

}  // namespace telvane
