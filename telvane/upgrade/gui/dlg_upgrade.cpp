#include "telvane/upgrade/gui/dlg_upgrade.h"

#include <QEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <chrono>

#include "telvane/skin/dialog_units.h"
#include "telvane/skin/png_button.h"

namespace telvane {

namespace {

constexpr int kPanelFontPixelSize = 14;  // a cell height of 18 pixels
constexpr int kWorkerStopWaitMs = 2000;

const char* const kNoteText =
    "The upgrading process will be 1 to 10 minutes, please don't disconnect power to the device during the "
    "process. The device reboots automatically after upgrading.";

QRect templateRect(int x, int y, int w, int h, const QWidget* reference) {
  return dluToPixels(x, y, w, h, kVerdana8Units, reference);
}

void name(QWidget* w, int id) { w->setObjectName(QString::number(id)); }

}  // namespace

CDlgUpgrade::CDlgUpgrade(QWidget* parent) : QWidget(parent) {
  name(this, 161);
  setAttribute(Qt::WA_StyledBackground, false);
  panelFont_.setFamily(QStringLiteral("Microsoft YaHei"));
  panelFont_.setPixelSize(kPanelFontPixelSize);
  panelFont_.setWeight(QFont::Normal);

  // Template 161 (rectangles in dialog units of its Verdana 8 font). The label column is a little
  // wider than the template's: the panel font's fallback faces here are wider than the original.
  QFont templateFont(QStringLiteral("Verdana"));
  templateFont.setPointSize(8);
  setFont(templateFont);

  auto label = [this](int id, const char* text, QRect r, Qt::Alignment align) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    name(l, id);
    l->setGeometry(r);
    l->setAlignment(align);
    return l;
  };
  label(kFilePathLabel, "File Path", templateRect(0, 18, 46, 11, this), Qt::AlignLeft | Qt::AlignVCenter);
  filePathEdit_ = new QLineEdit(this);
  name(filePathEdit_, kFilePath);
  filePathEdit_->setGeometry(templateRect(47, 17, 62, 12, this));
  browse_ = new CPngButton(this);
  name(browse_, kBrowse);
  browse_->setText(QString());
  browse_->setGeometry(templateRect(113, 17, 28, 12, this));
  label(kStatusLabel, "Status", templateRect(0, 47, 46, 11, this), Qt::AlignLeft | Qt::AlignTop);
  progress_ = new CGradientProgressCtrl(this);
  name(progress_, kProgress);
  progress_->setGeometry(templateRect(47, 46, 95, 12, this));
  label(kUserNameLabel, "User name", templateRect(0, 76, 46, 11, this), Qt::AlignLeft | Qt::AlignTop);
  userNameEdit_ = new QLineEdit(this);
  name(userNameEdit_, kUserName);
  userNameEdit_->setGeometry(templateRect(47, 75, 62, 12, this));
  label(kPasswordLabel, "Password", templateRect(0, 105, 46, 11, this), Qt::AlignLeft | Qt::AlignTop);
  passwordEdit_ = new QLineEdit(this);
  name(passwordEdit_, kPassword);
  passwordEdit_->setEchoMode(QLineEdit::Password);
  passwordEdit_->setGeometry(templateRect(47, 104, 62, 12, this));
  label(kNoteLabel, "Note", templateRect(0, 134, 46, 11, this), Qt::AlignLeft | Qt::AlignTop);
  note_ = new QPlainTextEdit(this);
  name(note_, kNote);
  note_->setReadOnly(true);
  note_->setEnabled(false);
  note_->setGeometry(templateRect(47, 134, 95, 88, this));
  upgrade_ = new CPngButton(this);
  name(upgrade_, kUpgrade);
  upgrade_->setGeometry(templateRect(0, 225, 80, 14, this));

  connect(browse_, &QAbstractButton::clicked, this, &CDlgUpgrade::onBrowse);
  connect(upgrade_, &QAbstractButton::clicked, this, &CDlgUpgrade::onUpgrade);

  chooser_ = [](QWidget* owner, const QString& filter) -> std::optional<QString> {
    QString chosen = QFileDialog::getOpenFileName(owner, QString(), QString(), filter, nullptr, QFileDialog::ReadOnly);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
  };
  filterKeysOf(this);
}

CDlgUpgrade::~CDlgUpgrade() { destroyPanel(); }

void CDlgUpgrade::initDialog() {
  for (int id : {kFilePathLabel, kFilePath, kStatusLabel, kUserNameLabel, kUserName, kPasswordLabel, kPassword,
                 kNoteLabel, kNote})
    if (auto* w = findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly)) w->setFont(panelFont_);

  // Idle look: no text, white to light grey, range first and then the position.
  progress_->setShowPercent(false);
  progress_->setStartColor(QColor(255, 255, 255));
  progress_->setEndColor(QColor(240, 240, 240));
  resetProgress(0, 100, 99);

  note_->setPlainText(QString::fromLatin1(kNoteText));
  upgrade_->loadStrip(skinPath(QStringLiteral("Upgrade.png")));
  browse_->loadStrip(skinPath(QStringLiteral("Browse.png")));
  writeControls();
}

void CDlgUpgrade::resetProgress(int lower, int upper, int position) {
  progress_->setRange(lower, upper);
  progress_->setPos(position);
  progressLower_ = lower;
  progressUpper_ = upper;
  progressPosition_ = position;
}

void CDlgUpgrade::writeControls() {
  if (filePathEdit_->text() != filePath_) filePathEdit_->setText(filePath_);
  if (userNameEdit_->text() != userName_) userNameEdit_->setText(userName_);
  if (passwordEdit_->text() != password_) passwordEdit_->setText(password_);
}

void CDlgUpgrade::readControls() {
  filePath_ = filePathEdit_->text();
  userName_ = userNameEdit_->text();
  password_ = passwordEdit_->text();
}

QString CDlgUpgrade::browseFilter() {
  return QString::fromUtf8("所有文件 (*.*);;图片 (*.gif *.jpg);;HTML (*.HTM *.HTML);;PACKAGE (*.package);;FLS (*.FLS)");
}

void CDlgUpgrade::onBrowse() {
  if (chooser_)
    if (std::optional<QString> chosen = chooser_(this, browseFilter())) filePath_ = *chosen;
  // Either way the controls show the stored values again.
  writeControls();
}

void CDlgUpgrade::onUpgrade() {}

void CDlgUpgrade::destroyPanel() {
  if (destroyed_) return;
  destroyed_ = true;
  if (!worker_.joinable()) return;
  runFlag_ = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWorkerStopWaitMs);
  while (!workerDone_ && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A worker that does not stop in time is left to finish on its own; it holds no reference to
  // the panel after its run flag is cleared.
  if (workerDone_)
    worker_.join();
  else
    worker_.detach();
}

bool CDlgUpgrade::isSwallowedKey(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Space;
}

void CDlgUpgrade::filterKeysOf(QWidget* widget) {
  widget->installEventFilter(this);
  for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool CDlgUpgrade::eventFilter(QObject* watched, QEvent* event) {
  if (isSwallowedKey(event)) return true;
  return QWidget::eventFilter(watched, event);
}

void CDlgUpgrade::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), background_);
}

}  // namespace telvane
