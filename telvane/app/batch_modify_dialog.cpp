#include "telvane/app/batch_modify_dialog.h"

#include <QBrush>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ipv4.h"
#include "telvane/skin/ip_address_edit.h"

namespace telvane {

namespace {

// How often a device's login deadline is looked at while it waits for its result.
constexpr int kLoginTickMs = 100;
constexpr uint32_t kDefaultMask = 0xFFFFFF00;
const QColor kSuccessColor(0x1B, 0x7A, 0x2E);
const QColor kFailureColor(0xB0, 0x1C, 0x1C);

QString qs(const std::string& s) { return QString::fromStdString(s); }

template <typename T>
T* named(T* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

// A blank field leaves each device its own value.
std::optional<uint32_t> optionalAddress(const CIpAddressEdit* edit) {
  if (edit->isBlank()) return std::nullopt;
  return edit->address();
}

}  // namespace

CBatchModifyDialog::CBatchModifyDialog(BatchModifyContext context, QWidget* parent)
    : QDialog(parent), context_(std::move(context)) {
  setObjectName(QStringLiteral("BatchModify"));
  setWindowTitle(QStringLiteral("Batch Modify IP"));
  // The window is the batch's loop and prompt: it stays responsive, but its list and panel are
  // not for editing while the plan is shown or carried out.
  setWindowModality(Qt::WindowModal);
  targets_ = targetsOfRows(context_.rows, context_.mode, context_.selectedRows);
  createControls();
  prefill();
  replan();
}

CBatchModifyDialog::~CBatchModifyDialog() {
  // The runner takes its routes out of the window's dispatch before the window goes on without it.
  runner_.reset();
}

void CBatchModifyDialog::createControls() {
  auto addressEdit = [this](int id) { return named(new CIpAddressEdit(this), id); };
  startEdit_ = addressEdit(kStartAddress);
  maskEdit_ = addressEdit(kMask);
  gatewayEdit_ = addressEdit(kGateway);
  dnsEdit_ = addressEdit(kDns);
  gatewayEdit_->setToolTip(QStringLiteral("Blank: each device keeps its own gateway"));
  dnsEdit_->setToolTip(QStringLiteral("Blank: each device keeps its own DNS"));
  userEdit_ = named(new QLineEdit(this), kUserName);
  passwordEdit_ = named(new QLineEdit(this), kPassword);
  passwordEdit_->setEchoMode(QLineEdit::Password);

  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Start IP Address"), startEdit_);
  fields->addRow(QStringLiteral("Subnet Mask"), maskEdit_);
  fields->addRow(QStringLiteral("GateWay"), gatewayEdit_);
  fields->addRow(QStringLiteral("DNS"), dnsEdit_);
  fields->addRow(QStringLiteral("Username"), userEdit_);
  fields->addRow(QStringLiteral("Password"), passwordEdit_);
  // The Old search mode's command carries address, mask and gateway only.
  if (context_.mode == SearchMode::Old)
    for (QWidget* w :
         {static_cast<QWidget*>(dnsEdit_), static_cast<QWidget*>(userEdit_), static_cast<QWidget*>(passwordEdit_)})
      w->setEnabled(false);

  table_ = named(new QTableWidget(0, kColumnCount, this), kPlanTable);
  table_->setHorizontalHeaderLabels({QStringLiteral("No."), QStringLiteral("MAC"), QStringLiteral("Current address"),
                                     QStringLiteral("New address"), QStringLiteral("Result")});
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setMinimumSize(620, 220);

  refusals_ = named(new QLabel(this), kRefusals);
  refusals_->setWordWrap(true);
  refusals_->setTextFormat(Qt::PlainText);
  summary_ = named(new QLabel(this), kSummary);

  startButton_ = named(new QPushButton(QStringLiteral("Start"), this), kStart);
  closeButton_ = named(new QPushButton(QStringLiteral("Close"), this), kClose);
  // Enter in a field must not start the batch: only a click on Start (and its question) does.
  startButton_->setAutoDefault(false);
  closeButton_->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(summary_, 1);
  buttons->addWidget(startButton_);
  buttons->addWidget(closeButton_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(table_, 1);
  layout->addWidget(refusals_);
  layout->addLayout(buttons);

  loginTimer_ = new QTimer(this);
  loginTimer_->setInterval(kLoginTickMs);
  connect(loginTimer_, &QTimer::timeout, this, &CBatchModifyDialog::onLoginTick);
  connect(startButton_, &QAbstractButton::clicked, this, &CBatchModifyDialog::onStart);
  connect(closeButton_, &QAbstractButton::clicked, this, &CBatchModifyDialog::reject);
  for (CIpAddressEdit* e : {startEdit_, maskEdit_, gatewayEdit_, dnsEdit_})
    connect(e, &CIpAddressEdit::addressChanged, this, &CBatchModifyDialog::replan);
  for (QLineEdit* e : {userEdit_, passwordEdit_})
    connect(e, &QLineEdit::textChanged, this, &CBatchModifyDialog::replan);
}

void CBatchModifyDialog::prefill() {
  // From the edit panel: what the user typed there is most likely meant for the batch too.
  const SelectedDevice& p = context_.panel;
  if (p.ip != 0) startEdit_->setAddress(p.ip);
  uint32_t mask = p.netmask;
  if (mask == 0) {
    const int column = context_.mode == SearchMode::Old ? int{old_column::Mask} : int{new_column::Mask};
    mask = kDefaultMask;
    for (const BatchTarget& t : targets_)
      if (auto m = platform::parseIpv4(t.texts[static_cast<size_t>(column)])) {
        mask = *m;
        break;
      }
  }
  maskEdit_->setAddress(mask);
  if (p.gateway != 0) gatewayEdit_->setAddress(p.gateway);
  if (p.dns != 0 && context_.mode == SearchMode::New) dnsEdit_->setAddress(p.dns);
  userEdit_->setText(qs(p.userName));
  passwordEdit_->setText(qs(p.password));
}

BatchSettings CBatchModifyDialog::settings() const {
  BatchSettings s;
  s.startAddress = startEdit_->address();
  s.mask = maskEdit_->address();
  s.gateway = optionalAddress(gatewayEdit_);
  if (context_.mode == SearchMode::New) s.dns = optionalAddress(dnsEdit_);
  s.user = userEdit_->text().toStdString();
  s.password = passwordEdit_->text().toStdString();
  return s;
}

QWidget* CBatchModifyDialog::control(int id) const { return findChild<QWidget*>(QString::number(id)); }

void CBatchModifyDialog::replan() {
  // Once started, the plan that runs is the one shown.
  if (runner_ || ended_) return;
  plan_ = planBatch(context_.rows, context_.mode, targets_, settings());
  outcomes_.assign(plan_.entries.size(), std::nullopt);
  showPlan();
}

void CBatchModifyDialog::showPlan() {
  table_->setRowCount(static_cast<int>(plan_.entries.size()));
  for (size_t i = 0; i < plan_.entries.size(); ++i) {
    const BatchPlanEntry& e = plan_.entries[i];
    const int row = static_cast<int>(i);
    const QString cells[] = {QString::number(i + 1), qs(e.target.mac()), qs(e.target.currentAddress()),
                             e.newAddress != 0 ? qs(platform::formatIpv4(e.newAddress)) : QStringLiteral("-")};
    for (int c = 0; c < kResultColumn; ++c) table_->setItem(row, c, new QTableWidgetItem(cells[c]));
    table_->setItem(row, kResultColumn, new QTableWidgetItem());
  }
  table_->resizeColumnsToContents();

  QStringList lines;
  for (const std::string& why : plan_.refusals) lines << qs(why);
  if (plan_.acceptable() && plan_.gatewayOutsideSegment)
    lines << QStringLiteral("Note: the gateway is outside the segment of the new addresses");
  refusals_->setText(lines.join(QLatin1Char('\n')));
  refusals_->setStyleSheet(plan_.acceptable() ? QString() : QStringLiteral("color: #B01C1C"));
  refusals_->setVisible(!lines.isEmpty());
  startButton_->setEnabled(plan_.acceptable() && !runner_ && !ended_);
  summary_->setText(plan_.acceptable() ? QStringLiteral("%1 device(s) planned").arg(plan_.listedCount())
                                       : QStringLiteral("Refused: nothing will be sent"));
}

void CBatchModifyDialog::onStart() {
  if (runner_ || ended_ || !plan_.acceptable()) return;
  QString question = QStringLiteral("Modify %1 device(s) as planned?").arg(plan_.listedCount());
  if (plan_.gatewayOutsideSegment)
    question += QStringLiteral("\nThe gateway is outside the segment of the new addresses.");
  if (!context_.prompt.confirm(question.toStdString())) return;
  // The question's own loop may have let the fields change behind it: run only what was shown.
  if (runner_ || ended_ || !plan_.acceptable()) return;

  runSettings_ = settings();
  runner_ = std::make_unique<CBatchModifyRunner>(context_.mode, context_.channel, context_.libraries, context_.sessions,
                                                 context_.dispatch, context_.target, *this);
  runner_->setLoginBound(loginBound_);
  outcomes_.assign(plan_.entries.size(), std::nullopt);
  for (QWidget* w :
       {static_cast<QWidget*>(startEdit_), static_cast<QWidget*>(maskEdit_), static_cast<QWidget*>(gatewayEdit_),
        static_cast<QWidget*>(dnsEdit_), static_cast<QWidget*>(userEdit_), static_cast<QWidget*>(passwordEdit_),
        static_cast<QWidget*>(startButton_)})
    w->setEnabled(false);
  closeButton_->setText(QStringLiteral("Stop"));
  if (!runner_->start(plan_, runSettings_, context_.panel)) {
    runner_.reset();
    return;
  }
  loginTimer_->start();
}

void CBatchModifyDialog::setResult(size_t entry, const QString& text, std::optional<bool> success) {
  QTableWidgetItem* item = table_->item(static_cast<int>(entry), kResultColumn);
  if (!item) return;
  item->setText(text);
  if (success) item->setForeground(QBrush(*success ? kSuccessColor : kFailureColor));
  table_->scrollToItem(item);
}

void CBatchModifyDialog::deviceStarted(size_t entry) {
  setResult(entry, QStringLiteral("Changing..."), std::nullopt);
  summary_->setText(QStringLiteral("Changing device %1 of %2").arg(entry + 1).arg(plan_.entries.size()));
}

void CBatchModifyDialog::deviceFinished(size_t entry, const BatchOutcome& outcome) {
  if (entry < outcomes_.size()) outcomes_[entry] = outcome;
  // A change that gets no answer counts only once the search after the batch has seen the device
  // at its new address: until then it is shown as sent, in neither colour.
  if (outcome.check == BatchCheck::Pending)
    setResult(entry, QStringLiteral("Sent, to be checked"), std::nullopt);
  else
    setResult(entry, qs(outcome.text), outcome.success);
  // The runner goes on from inside this call: a stop takes effect once it has returned.
  if (stopRequested_) QMetaObject::invokeMethod(this, &CBatchModifyDialog::stopIfIdle, Qt::QueuedConnection);
}

void CBatchModifyDialog::verificationStarted(size_t devices) {
  summary_->setText(QStringLiteral("Checking %1 device(s) at their new address by a new search").arg(devices));
}

void CBatchModifyDialog::batchFinished() {
  QMetaObject::invokeMethod(this, &CBatchModifyDialog::endRun, Qt::QueuedConnection);
}

void CBatchModifyDialog::onLoginTick() {
  if (!runner_) return;
  const auto due = runner_->loginDeadline();
  if (due && CBatchModifyRunner::Clock::now() >= *due) runner_->onLoginTimeout();
}

void CBatchModifyDialog::stopIfIdle() {
  if (!runner_ || ended_) return;
  // A device waiting for its login result is finished first (by the result or its deadline), and
  // the search that checks the sent changes is let end (within its wait), so that no device is
  // left reported as changed without the check.
  if (runner_->running() && (runner_->loginDeadline() || runner_->verifying())) return;
  for (size_t i = 0; i < outcomes_.size(); ++i)
    if (!outcomes_[i]) {
      outcomes_[i] = BatchOutcome{false, kNotRun};
      setResult(i, QString::fromLatin1(kNotRun), false);
    }
  endRun();
}

void CBatchModifyDialog::endRun() {
  if (ended_) return;
  ended_ = true;
  loginTimer_->stop();
  // Called from the loop, never from inside the runner: it can go, and its routes with it.
  runner_.reset();
  showSummary();
  closeButton_->setText(QStringLiteral("Close"));
  closeButton_->setEnabled(true);
  if (stopRequested_) QDialog::reject();
}

void CBatchModifyDialog::showSummary() {
  const auto changed = std::count_if(outcomes_.begin(), outcomes_.end(),
                                     [](const std::optional<BatchOutcome>& o) { return o && o->success; });
  QString text = QStringLiteral("%1 of %2 changed").arg(changed).arg(plan_.listedCount());
  if (stopRequested_) text += QStringLiteral(" (stopped)");
  summary_->setText(text);
}

void CBatchModifyDialog::reject() {
  if (!running()) {
    QDialog::reject();
    return;
  }
  if (stopRequested_) return;
  if (!context_.prompt.confirm("Stop the batch after the current device?")) return;
  // The batch may have ended while the question was up.
  if (!running()) {
    QDialog::reject();
    return;
  }
  stopRequested_ = true;
  closeButton_->setText(QStringLiteral("Stopping..."));
  closeButton_->setEnabled(false);
  stopIfIdle();
}

}  // namespace telvane
