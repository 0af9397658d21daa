#include "telvane/devicelist/gui/sort_list_ctrl.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <algorithm>
#include <numeric>

#include "telvane/devicelist/saved_column_widths.h"

namespace telvane {

namespace {

enum class Content { Other, Address, Mac };

Content contentOf(std::string_view column) {
  namespace cn = column_name;
  if (column == cn::kIp || column == cn::kMask || column == cn::kGateway || column == cn::kDns) return Content::Address;
  if (column == cn::kMac) return Content::Mac;
  return Content::Other;
}

// The widest text of a shape (a dotted address, a MAC) in this font: every character that the
// shape allows is tried in every place. Whole texts are measured, since a character's advance
// alone is rounded differently than within a line.
QString widestOfShape(const QFontMetrics& metrics, QStringView chars, int groups, int groupLength, QChar separator) {
  QString best;
  int bestWidth = -1;
  for (QChar c : chars) {
    QStringList parts(groups, QString(groupLength, c));
    const QString text = parts.join(separator);
    if (const int w = metrics.horizontalAdvance(text); w > bestWidth) {
      best = text;
      bestWidth = w;
    }
  }
  return best;
}

// "255.255.255.255" and "00:1A:2B:3C:4D:5E" at their widest.
QString widestAddress(const QFontMetrics& metrics) {
  return widestOfShape(metrics, u"0123456789", 4, 3, QLatin1Char('.'));
}

QString widestMac(const QFontMetrics& metrics) {
  return widestOfShape(metrics, u"0123456789ABCDEFabcdef", 6, 2, QLatin1Char(':'));
}

// Takes `excess` pixels from `widths`, from each in proportion to what it has above its floor.
void narrowTo(std::vector<int>& widths, const std::vector<int>& floors, int excess) {
  std::vector<int> slack(widths.size());
  for (size_t c = 0; c < widths.size(); ++c) slack[c] = std::max(0, widths[c] - floors[c]);
  const int total = std::accumulate(slack.begin(), slack.end(), 0);
  excess = std::min(excess, total);
  if (excess <= 0) return;
  int taken = 0;
  for (size_t c = 0; c < widths.size(); ++c) {
    const int cut = static_cast<int>(static_cast<long long>(excess) * slack[c] / total);
    widths[c] -= cut;
    slack[c] -= cut;
    taken += cut;
  }
  // The rounding's remainder, a pixel at a time from the columns that still have some.
  for (size_t c = 0; taken < excess; c = (c + 1) % widths.size()) {
    if (slack[c] > 0) {
      --widths[c];
      --slack[c];
      ++taken;
    }
  }
}

}  // namespace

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
  // Ctrl/Shift+click gather several devices for the batch commands; a plain click still selects
  // one row, and the highlighted (current) row is the one the panel shows.
  setSelectionMode(QAbstractItemView::ExtendedSelection);

  const auto layout = columnLayout(mode);
  QStringList headers;
  for (const ColumnSpec& c : layout) headers << QString::fromUtf8(c.name.data(), static_cast<qsizetype>(c.name.size()));
  store_.setColumnCount(static_cast<int>(layout.size()));
  model_->setHeaders(headers);
  mode_ = mode;
  layoutWidths_.clear();
  for (const ColumnSpec& c : layout) layoutWidths_.push_back(c.width);
  savedWidths_ = false;
  fitColumns();

  if (auto saved = readSavedColumnWidths(profileFile, controlId);
      saved && static_cast<int>(saved->size()) == header_->count()) {
    savedWidths_ = true;
    for (int c = 0; c < header_->count(); ++c) setColumnWidth(c, (*saved)[static_cast<size_t>(c)]);
    viewport()->update();
  }
}

int CSortListCtrl::cellWidthFor(const QString& text) const {
  // As the view's delegate measures a cell, plus the grid line that the cell gives up.
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.text = text;
  option.features |= QStyleOptionViewItem::HasDisplay;
  const QSize size = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this);
  return size.width() + (showGrid() ? 1 : 0);
}

void CSortListCtrl::fitColumns() {
  if (savedWidths_ || layoutWidths_.empty()) return;
  const auto layout = columnLayout(mode_);
  const QFontMetrics metrics(font());
  const int addressWidth = cellWidthFor(widestAddress(metrics));
  const int macWidth = cellWidthFor(widestMac(metrics));

  std::vector<int> widths = layoutWidths_;
  std::vector<int> floors(widths.size());
  for (size_t c = 0; c < widths.size(); ++c) {
    switch (contentOf(layout[c].name)) {
      case Content::Address:
        widths[c] = floors[c] = std::max(widths[c], addressWidth);
        break;
      case Content::Mac:
        widths[c] = floors[c] = std::max(widths[c], macWidth);
        break;
      case Content::Other: {
        // Narrowed no further than the header's text, three digits of "Index", or the model
        // names of the kinds the search lists.
        int floor = header_->sectionSizeHint(static_cast<int>(c));
        if (layout[c].name == column_name::kIndex) floor = std::max(floor, cellWidthFor(QStringLiteral("999")));
        if (layout[c].name == column_name::kModel)
          for (std::string_view kind : kAcceptedKinds)
            floor =
                std::max(floor, cellWidthFor(QString::fromLatin1(kind.data(), static_cast<qsizetype>(kind.size()))));
        floors[c] = std::min(widths[c], floor);
        break;
      }
    }
  }
  if (mode_ == SearchMode::Old) {
    // Room for the vertical scroll bar stays free, so that a long list does not bring the
    // horizontal one with it.
    const int room = maximumViewportSize().width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    narrowTo(widths, floors, std::accumulate(widths.begin(), widths.end(), 0) - room);
  }
  for (size_t c = 0; c < widths.size(); ++c) setColumnWidth(static_cast<int>(c), widths[c]);
}

void CSortListCtrl::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    fitColumns();
  }
}

void CSortListCtrl::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  if (mode_ == SearchMode::Old) fitColumns();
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

std::vector<int> CSortListCtrl::selectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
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
