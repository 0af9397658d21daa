/*
 * Presents the rows of a DeviceRowStore to Qt views as a flat table, reading every cell from the
 * store when asked and keeping only the header texts itself. The constructor makes the model the
 * store's observer and the destructor detaches it, so the store's before/after notices of append,
 * clear and sort become the matching begin/end calls on the model. The store's redraw requests
 * leave as a signal.
 */
#include "telvane/devicelist/gui/device_table_model.h"

#include <QColor>

namespace telvane {

QString rangeOriginText(const std::string& origin) {
  return QStringLiteral("Found by range search ") + QString::fromStdString(origin);
}

DeviceTableModel::DeviceTableModel(DeviceRowStore& store, QObject* parent)
    : QAbstractTableModel(parent), store_(store) {
  // The store holds a single observer pointer, so this replaces any model attached before.
  store_.setObserver(this);
}

DeviceTableModel::~DeviceTableModel() { store_.setObserver(nullptr); }

void DeviceTableModel::setHeaders(QStringList headers) {
  beginResetModel();
  headers_ = std::move(headers);
  endResetModel();
}

// A valid parent would be a cell, and a flat table gives cells no children, hence 0.
int DeviceTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : store_.rowCount(); }

int DeviceTableModel::columnCount(const QModelIndex& parent) const {
  // The column count follows the headers set here, not the store's own column count.
  return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant DeviceTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) return QString::fromStdString(store_.text(index.row(), index.column()));
  if (role == Qt::ToolTipRole) {
    // With no cell text, the origin line stands alone without a leading line break.
    QString tip = QString::fromStdString(store_.text(index.row(), index.column()));
    // Rows from a range search say so wherever the pointer rests; the columns stay as they are.
    if (const std::string origin = store_.rowOrigin(index.row()); !origin.empty())
      tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + rangeOriginText(origin);
    return tip;
  }
  // The tint constant is read as an RGB value; rows without an origin keep the view's default
  // background.
  if (role == Qt::BackgroundRole && !store_.rowOrigin(index.row()).empty()) return QColor(kRangeRowTint);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

QVariant DeviceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= headers_.size()) return {};
  if (role == Qt::DisplayRole) return headers_.at(section);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

// Begin before the store grows, so the view sees the new row only between begin and end.
void DeviceTableModel::rowAboutToBeAppended(int row) { beginInsertRows({}, row, row); }
void DeviceTableModel::rowAppended(int) { endInsertRows(); }
void DeviceTableModel::aboutToClear() { beginResetModel(); }
void DeviceTableModel::cleared() { endResetModel(); }
// A sort moves every row: one reset is cheaper for the view than a persistent-index remap.
void DeviceTableModel::aboutToSort() { beginResetModel(); }
void DeviceTableModel::sorted() { endResetModel(); }
void DeviceTableModel::redrawChanged(bool on) { emit redrawRequested(on); }

}  // namespace telvane
