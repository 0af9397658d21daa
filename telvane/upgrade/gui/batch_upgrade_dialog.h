#pragma once
// The window's batch upgrade: the package, the account, the password and how many devices at
// once, then one row per selected device with its own progress bar and result, and a summary
// when all have ended. The devices run in the batch runner's threads; this dialog only reads
// their states on a timer, so the window stays responsive whatever the devices do.
#include <QDialog>
#include <memory>
#include <vector>

#include "telvane/upgrade/batch_upgrade.h"

class CGradientProgressCtrl;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;

namespace telvane {

class CBatchUpgradeDialog : public QDialog {
  Q_OBJECT

 public:
  enum Column : int { kAddressColumn = 0, kTypeColumn, kProgressColumn, kResultColumn, kColumnCount };
  // How often the devices' states are read while they run.
  static constexpr int kRefreshMs = 100;

  CBatchUpgradeDialog(std::vector<SelectedDevice> devices, BatchUpgradeServices services, QWidget* parent = nullptr);
  // Cancels a batch still running and waits for its devices to stop.
  ~CBatchUpgradeDialog() override;

  // Starts the batch with what the edits hold; once per dialog.
  void start();
  bool running() const;
  bool finished() const;

  // For tests and the window.
  QLineEdit* filePathEdit() const { return filePath_; }
  QLineEdit* userNameEdit() const { return userName_; }
  QLineEdit* passwordEdit() const { return password_; }
  QSpinBox* parallelBox() const { return parallel_; }
  QPushButton* startButton() const { return start_; }
  QPushButton* closeButton() const { return close_; }
  QTableWidget* table() const { return table_; }
  CGradientProgressCtrl* progressBar(int row) const;
  QString resultText(int row) const;
  QString summaryText() const;
  const CBatchUpgrade* batch() const { return batch_.get(); }

 signals:
  // Every device has ended.
  void batchFinished();

 protected:
  // Closing while devices run cancels them first.
  void reject() override;

 private:
  void browse();
  void refresh();
  void showDevice(int row, const BatchDeviceStatus& status);

  std::vector<SelectedDevice> devices_;
  BatchUpgradeServices services_;
  std::unique_ptr<CBatchUpgrade> batch_;
  uint64_t shownVersion_ = 0;
  bool finishedShown_ = false;

  QLineEdit* filePath_ = nullptr;
  QLineEdit* userName_ = nullptr;
  QLineEdit* password_ = nullptr;
  QSpinBox* parallel_ = nullptr;
  QTableWidget* table_ = nullptr;
  std::vector<CGradientProgressCtrl*> bars_;
  QLabel* summary_ = nullptr;
  QPushButton* browse_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* close_ = nullptr;
  QTimer* refresh_ = nullptr;
};

}  // namespace telvane
