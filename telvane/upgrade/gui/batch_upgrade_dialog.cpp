/*
 * Shows a batch upgrade: a form with the package, account, password and parallel count above a
 * table with one row per selected device, each row holding a progress bar and a result cell.
 * Pressing Upgrade copies the edits into a CBatchUpgrade, disables them and starts a timer. On
 * each tick the dialog reads the batch's version and finished flag and redraws every row and the
 * summary only when one of them changed. The Close button goes through reject, which cancels a
 * running batch first and lets the dialog close only after the batch has ended.
 */
#include "telvane/upgrade/gui/batch_upgrade_dialog.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "telvane/upgrade/gui/gradient_progress_ctrl.h"

namespace telvane {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QColor colour(Rgb c) { return QColor(c.r, c.g, c.b); }

// The upgrade panel's bar looks, on one bar per device.
void showLook(CGradientProgressCtrl* bar, const ProgressView& view) {
  namespace look = progress_look;
  // Idle hides the percentage and parks the bar at kIdlePosition in the idle colours. Active and
  // Complete share the active colours, and Complete pins the bar at kUpper whatever view.position
  // holds.
  switch (view.look) {
    case ProgressLook::Idle:
      bar->setShowPercent(false);
      bar->setStartColor(colour(look::kIdleStart));
      bar->setEndColor(colour(look::kIdleEnd));
      bar->setComplete(false);
      bar->setPos(look::kIdlePosition);
      return;
    case ProgressLook::Active:
      bar->setShowPercent(true);
      bar->setStartColor(colour(look::kActiveStart));
      bar->setEndColor(colour(look::kActiveEnd));
      bar->setComplete(false);
      bar->setPos(view.position);
      return;
    case ProgressLook::Complete:
      bar->setShowPercent(true);
      bar->setStartColor(colour(look::kActiveStart));
      bar->setEndColor(colour(look::kActiveEnd));
      bar->setPos(look::kUpper);
      bar->setComplete(true);
      return;
  }
}

// Example: 1234 ms gives "1.2 s", with one decimal place.
QString secondsText(std::chrono::milliseconds ms) {
  return QString::number(static_cast<double>(ms.count()) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

}  // namespace

CBatchUpgradeDialog::CBatchUpgradeDialog(std::vector<SelectedDevice> devices, BatchUpgradeServices services,
                                         QWidget* parent)
    : QDialog(parent), devices_(std::move(devices)), services_(std::move(services)) {
  setObjectName(QStringLiteral("batchUpgradeDialog"));
  setWindowTitle(QStringLiteral("Batch upgrade"));

  filePath_ = new QLineEdit(this);
  filePath_->setObjectName(QStringLiteral("batchFilePath"));
  browse_ = new QPushButton(QStringLiteral("..."), this);
  browse_->setObjectName(QStringLiteral("batchBrowse"));
  browse_->setAutoDefault(false);
  // Starts with the same default account as the upgrade panel's kDefaultUserName.
  userName_ = new QLineEdit(QStringLiteral("vexar"), this);
  userName_->setObjectName(QStringLiteral("batchUserName"));
  password_ = new QLineEdit(this);
  password_->setObjectName(QStringLiteral("batchPassword"));
  password_->setEchoMode(QLineEdit::Password);
  parallel_ = new QSpinBox(this);
  parallel_->setObjectName(QStringLiteral("batchParallel"));
  // The user can choose between 1 and kBatchMaxParallel devices at once.
  parallel_->setRange(1, kBatchMaxParallel);
  parallel_->setValue(kBatchDefaultParallel);

  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(filePath_, 1);
  pathRow->addWidget(browse_);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("File Path"), pathRow);
  form->addRow(QStringLiteral("User name"), userName_);
  form->addRow(QStringLiteral("Password"), password_);
  form->addRow(QStringLiteral("At once"), parallel_);

  // Row i is devices_[i] here and in bars_, and refresh relies on the same order for the batch's
  // snapshot.
  table_ = new QTableWidget(static_cast<int>(devices_.size()), kColumnCount, this);
  table_->setObjectName(QStringLiteral("batchDevices"));
  table_->setHorizontalHeaderLabels(
      {QStringLiteral("IP address"), QStringLiteral("Type"), QStringLiteral("Status"), QStringLiteral("Result")});
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->horizontalHeader()->setSectionResizeMode(kResultColumn, QHeaderView::Stretch);
  table_->setColumnWidth(kAddressColumn, 120);
  table_->setColumnWidth(kTypeColumn, 50);
  table_->setColumnWidth(kProgressColumn, 170);
  for (size_t i = 0; i < devices_.size(); ++i) {
    const int row = static_cast<int>(i);
    table_->setItem(row, kAddressColumn, new QTableWidgetItem(qs(devices_[i].ipText)));
    table_->setItem(row, kTypeColumn, new QTableWidgetItem(qs(devices_[i].type)));
    table_->setItem(row, kResultColumn, new QTableWidgetItem(QString()));
    // The table takes the bar as its cell widget and owns it; bars_ keeps plain pointers only for
    // indexing.
    auto* bar = new CGradientProgressCtrl(table_);
    bar->setBordered(true);
    // With the range set to kLower..kUpper, positions from a ProgressView go straight into setPos.
    bar->setRange(progress_look::kLower, progress_look::kUpper);
    showLook(bar, ProgressView::idle());
    table_->setCellWidget(row, kProgressColumn, bar);
    bars_.push_back(bar);
  }

  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("batchSummary"));
  summary_->setText(QStringLiteral("%1 devices selected").arg(devices_.size()));

  start_ = new QPushButton(QStringLiteral("Upgrade"), this);
  start_->setObjectName(QStringLiteral("batchStart"));
  start_->setAutoDefault(false);
  close_ = new QPushButton(QStringLiteral("Close"), this);
  close_->setObjectName(QStringLiteral("batchClose"));
  close_->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(summary_, 1);
  buttons->addWidget(start_);
  buttons->addWidget(close_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(table_, 1);
  layout->addLayout(buttons);
  // The height grows by 32 pixels per device up to 12 rows: 5 devices give 360 pixels, and 20
  // devices give 584 pixels.
  resize(620, 200 + 32 * std::min<int>(static_cast<int>(devices_.size()), 12));

  refresh_ = new QTimer(this);
  refresh_->setInterval(kRefreshMs);
  // The timer is created stopped; start() starts it.
  connect(refresh_, &QTimer::timeout, this, &CBatchUpgradeDialog::refresh);
  connect(browse_, &QPushButton::clicked, this, &CBatchUpgradeDialog::browse);
  connect(start_, &QPushButton::clicked, this, &CBatchUpgradeDialog::start);
  // Close goes through the overridden reject, so a running batch is cancelled rather than dropped.
  connect(close_, &QPushButton::clicked, this, &CBatchUpgradeDialog::reject);
}

CBatchUpgradeDialog::~CBatchUpgradeDialog() {
  // Stopping the timer first means no refresh can run against the batch while it is being torn
  // down.
  refresh_->stop();
  // ~CBatchUpgrade cancels and joins.
  batch_.reset();
}

void CBatchUpgradeDialog::browse() {
  const QString path = QFileDialog::getOpenFileName(this, QString(), filePath_->text());
  if (!path.isEmpty()) filePath_->setText(path);
}

void CBatchUpgradeDialog::start() {
  // A second call is ignored once a batch exists, so the dialog starts at most one batch.
  if (batch_) return;
  BatchUpgradeRequest request;
  request.devices = devices_;
  // The panel's checks (package, account, password) are the upgrade command's, run for every
  // device as a click on its panel would.
  request.values = {filePath_->text().toStdString(), userName_->text().toStdString(), password_->text().toStdString()};
  request.parallel = parallel_->value();
  batch_ = std::make_unique<CBatchUpgrade>(std::move(request), services_);
  // Once the batch runs, the edits no longer affect it, so they stay disabled for the rest of the
  // dialog's life.
  for (QWidget* w : std::initializer_list<QWidget*>{filePath_, browse_, userName_, password_, parallel_, start_})
    w->setEnabled(false);
  // While the batch runs the button reads Cancel; refresh renames it back to Close when the batch
  // has finished.
  close_->setText(QStringLiteral("Cancel"));
  batch_->start();
  refresh_->start();
  // Called at once so the rows show their first states without waiting kRefreshMs.
  refresh();
}

bool CBatchUpgradeDialog::running() const { return batch_ && !batch_->finished(); }

// This is true only after refresh has shown the end. It can lag the batch's own finished() by up
// to one timer tick.
bool CBatchUpgradeDialog::finished() const { return batch_ && finishedShown_; }

CGradientProgressCtrl* CBatchUpgradeDialog::progressBar(int row) const {
  // Out-of-range rows give nullptr rather than an out-of-bounds read.
  return row >= 0 && row < static_cast<int>(bars_.size()) ? bars_[static_cast<size_t>(row)] : nullptr;
}

QString CBatchUpgradeDialog::resultText(int row) const {
  const QTableWidgetItem* item = table_->item(row, kResultColumn);
  return item ? item->text() : QString();
}

QString CBatchUpgradeDialog::summaryText() const { return summary_->text(); }

void CBatchUpgradeDialog::showDevice(int row, const BatchDeviceStatus& status) {
  // The bar first follows the status's view. A success then overrides it with the complete look
  // below.
  showLook(bars_[static_cast<size_t>(row)], status.view);
  QString text;
  switch (status.state) {
    case BatchDeviceState::Waiting:
      text = QStringLiteral("waiting");
      break;
    case BatchDeviceState::Running:
      text = QStringLiteral("running");
      break;
    case BatchDeviceState::Succeeded:
      text = QStringLiteral("succeeded (%1)").arg(secondsText(status.elapsed));
      // A library upgrade ends with the bar at rest; the row still says it got there.
      showLook(bars_[static_cast<size_t>(row)], ProgressView::complete());
      break;
    case BatchDeviceState::Failed:
      // A failure shows the batch's result text followed by the elapsed time, such as "<result>
      // (12.3 s)".
      text = qs(status.result) + QStringLiteral(" (%1)").arg(secondsText(status.elapsed));
      break;
    case BatchDeviceState::Skipped:
      text = qs(status.result);
      break;
  }
  // Every row got a result item in the constructor, so item() is not null here.
  table_->item(row, kResultColumn)->setText(text);
}

void CBatchUpgradeDialog::refresh() {
  if (!batch_) return;
  const uint64_t version = batch_->version();
  const bool done = batch_->finished();
  // Redraws only on a new version, or once more when the batch has ended but that end is not yet
  // shown. Example: with version 7 shown, a batch still at 7 but now finished passes this check
  // exactly once.
  if (version == shownVersion_ && !(done && !finishedShown_)) return;
  shownVersion_ = version;
  const std::vector<BatchDeviceStatus> all = batch_->snapshot();
  // Bounded by both sizes, so a snapshot longer than the table never indexes past bars_.
  for (size_t i = 0; i < all.size() && i < bars_.size(); ++i) showDevice(static_cast<int>(i), all[i]);
  const BatchSummary s = batch_->summary();
  QString text = QStringLiteral("%1 succeeded, %2 failed").arg(s.succeeded).arg(s.failed);
  if (s.skipped > 0) text += QStringLiteral(", %1 skipped").arg(s.skipped);
  // While running, the summary reads like "3 succeeded, 1 failed, 4 of 10 ended". When done, the
  // count of ended devices is replaced by the batch's total time.
  summary_->setText(
      done ? text + QStringLiteral(", ") + secondsText(s.total)
           : text + QStringLiteral(", %1 of %2 ended").arg(s.succeeded + s.failed + s.skipped).arg(all.size()));
  // finishedShown_ makes this block run once. It stops polling, restores Close and emits
  // batchFinished.
  if (done && !finishedShown_) {
    finishedShown_ = true;
    refresh_->stop();
    close_->setText(QStringLiteral("Close"));
    close_->setEnabled(true);
    emit batchFinished();
  }
}

void CBatchUpgradeDialog::reject() {
  if (running()) {
    // The first press stops what runs; the devices report "cancelled" and the dialog stays until
    // they have, so that their rows tell what became of them.
    batch_->cancel();
    // The button stays disabled until refresh sees the end and re-enables it, so the dialog cannot
    // be closed while devices are still stopping.
    close_->setEnabled(false);
    return;
  }
  // With no batch, or one that has finished, the dialog closes normally.
  QDialog::reject();
}

}  // namespace telvane
