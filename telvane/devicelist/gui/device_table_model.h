#pragma once
// The device list's rows as a Qt table model. The rows live in the core row store; the model only
// shows them and relays the store's changes to the view.
#include <QAbstractTableModel>
#include <QStringList>

#include "telvane/devicelist/device_row_store.h"

namespace telvane {

// The light tint of rows found by a range search, and the tooltip line that names the range.
inline constexpr unsigned kRangeRowTint = 0xE3EEFB;
QString rangeOriginText(const std::string& origin);

class DeviceTableModel : public QAbstractTableModel, public IRowStoreObserver {
  Q_OBJECT
 public:
  explicit DeviceTableModel(DeviceRowStore& store, QObject* parent = nullptr);
  ~DeviceTableModel() override;

  void setHeaders(QStringList headers);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // IRowStoreObserver
  void rowAboutToBeAppended(int row) override;
  void rowAppended(int row) override;
  void aboutToClear() override;
  void cleared() override;
  void aboutToSort() override;
  void sorted() override;
  void redrawChanged(bool on) override;

 signals:
  void redrawRequested(bool on);

 private:
  DeviceRowStore& store_;
  QStringList headers_;
};

}  // namespace telvane
