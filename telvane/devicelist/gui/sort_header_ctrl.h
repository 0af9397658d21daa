#pragma once
// The device list's header: remembers the sort column and direction and shows the arrow on the
// sorted column only (up when ascending, down when descending).
#include <QHeaderView>

namespace telvane {

class CSortHeaderCtrl : public QHeaderView {
  Q_OBJECT
 public:
  enum class SortMark { None, Up, Down };

  explicit CSortHeaderCtrl(QWidget* parent = nullptr);

  // Clears every mark, then marks `column`; redraws.
  void setSortState(int column, bool ascending);
  int sortColumn() const { return sortColumn_; }
  bool ascending() const { return ascending_; }
  SortMark sortMark(int column) const;

 protected:
  void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;

 private:
  int sortColumn_ = -1;
  bool ascending_ = true;
};

}  // namespace telvane
