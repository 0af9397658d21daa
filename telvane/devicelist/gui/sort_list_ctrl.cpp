#include "telvane/devicelist/gui/sort_list_ctrl.h"

#include <QHeaderView>

#include "telvane/devicelist/saved_column_widths.h"

namespace telvane {

CSortListCtrl::CSortListCtrl(QWidget* parent)
    : QTableView(parent), model_(new DeviceTableModel(store_, this)), header_(new CSortHeaderCtrl(this)) {
  setHorizontalHeader(header_);
  setModel(model_);
  setSortingEnabled(false);  // the list sorts itself on a header click
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  // Rows of one height: the view then never measures rows, which keeps large lists fast.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->hide();
  horizontalHeader()->setStretchLastSection(false);
  // Saved widths are applied as they are, however narrow.
  horizontalHeader()->setMinimumSectionSize(0);
  connect(header_, &QHeaderView::sectionClicked, this, &CSortListCtrl::onColumnClick);
  connect(model_, &DeviceTableModel::redrawRequested, this, &CSortListCtrl::setRedraw);
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, &CSortListCtrl::onCurrentRowChanged);
}

CSortListCtrl::~CSortListCtrl() {
  // The model observes the store: detach it before the store goes.
  setModel(nullptr);
  delete model_;
  model_ = nullptr;
}

void CSortListCtrl::createColumns(SearchMode mode, const std::string& profileFile, int controlId) {
  setShowGrid(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);

  const auto layout = columnLayout(mode);
  QStringList headers;
  for (const ColumnSpec& c : layout) headers << QString::fromUtf8(c.name.data(), static_cast<qsizetype>(c.name.size()));
  store_.setColumnCount(static_cast<int>(layout.size()));
  model_->setHeaders(headers);
  for (int c = 0; c < static_cast<int>(layout.size()); ++c) setColumnWidth(c, layout[static_cast<size_t>(c)].width);

  if (auto saved = readSavedColumnWidths(profileFile, controlId);
      saved && static_cast<int>(saved->size()) == header_->count()) {
    for (int c = 0; c < header_->count(); ++c) setColumnWidth(c, (*saved)[static_cast<size_t>(c)]);
    viewport()->update();
  }
}

void CSortListCtrl::setRedraw(bool on) {
  setUpdatesEnabled(on);
  if (on) viewport()->update();
}

void CSortListCtrl::clearRows() {
  movingHighlight_ = true;
  store_.clear();
  movingHighlight_ = false;
}

void CSortListCtrl::onColumnClick(int column) {
  const int before = highlightedRow();
  const std::vector<std::string> highlighted = rowTexts(before);
  // The sort resets the model, which drops the highlight; it is put back on the same device.
  movingHighlight_ = true;
  const bool sorted = store_.sortByColumn(column);
  movingHighlight_ = false;
  if (!sorted) return;
  header_->setSortState(store_.sortColumn(), store_.sortAscending());
  const int after = before < 0 ? -1 : findRow(highlighted);
  highlightRow(after);
  emit sortedRowMoved(before, after);
}

int CSortListCtrl::highlightedRow() const {
  const QModelIndex current = selectionModel()->currentIndex();
  if (!current.isValid() || !selectionModel()->isRowSelected(current.row(), {})) return -1;
  return current.row();
}

void CSortListCtrl::highlightRow(int row) {
  movingHighlight_ = true;
  if (row < 0 || row >= store_.rowCount()) {
    selectionModel()->clear();
  } else {
    const QModelIndex index = model_->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
  }
  movingHighlight_ = false;
}

void CSortListCtrl::onCurrentRowChanged(const QModelIndex& current, const QModelIndex&) {
  if (movingHighlight_ || !current.isValid()) return;
  emit highlightMoved(current.row());
}

std::vector<std::string> CSortListCtrl::rowTexts(int row) const {
  std::vector<std::string> texts;
  if (row < 0 || row >= store_.rowCount()) return texts;
  for (int c = 1; c < store_.columnCount(); ++c) texts.push_back(store_.text(row, c));
  return texts;
}

int CSortListCtrl::findRow(const std::vector<std::string>& texts) const {
  if (texts.empty()) return -1;
  for (int r = 0; r < store_.rowCount(); ++r) {
    bool same = true;
    for (int c = 1; c < store_.columnCount() && same; ++c)
      same = store_.text(r, c) == texts[static_cast<size_t>(c - 1)];
    if (same) return r;
  }
  return -1;
}

int CSortListCtrl::hitTestRow(const QPoint& viewportPos) const {
  if (!viewport()->rect().contains(viewportPos)) return -1;
  int row = rowAt(viewportPos.y());
  return row >= 0 && row < store_.rowCount() ? row : -1;
}

}  // namespace telvane
