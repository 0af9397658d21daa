#include "telvane/devicelist/gui/sort_header_ctrl.h"

#include <QStyleOptionHeader>

namespace telvane {

CSortHeaderCtrl::CSortHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsClickable(true);
  setHighlightSections(false);
  // The arrow is drawn from this header's own state (initStyleOptionForIndex), never moved by
  // the view's click handling, so a click on a column that does not sort leaves it in place.
  setSortIndicatorShown(false);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void CSortHeaderCtrl::setSortState(int column, bool ascending) {
  sortColumn_ = column;
  ascending_ = ascending;
  viewport()->update();
}

CSortHeaderCtrl::SortMark CSortHeaderCtrl::sortMark(int column) const {
  if (column < 0 || column != sortColumn_) return SortMark::None;
  return ascending_ ? SortMark::Up : SortMark::Down;
}

void CSortHeaderCtrl::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
  QHeaderView::initStyleOptionForIndex(option, logicalIndex);
  switch (sortMark(logicalIndex)) {
    case SortMark::Up:
      option->sortIndicator = QStyleOptionHeader::SortUp;
      break;
    case SortMark::Down:
      option->sortIndicator = QStyleOptionHeader::SortDown;
      break;
    case SortMark::None:
      option->sortIndicator = QStyleOptionHeader::None;
      break;
  }
}

}  // namespace telvane
