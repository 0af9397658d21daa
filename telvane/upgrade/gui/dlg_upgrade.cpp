/*
 * Lays out the upgrade panel's controls from template rectangles given in dialog units. The panel
 * keeps its own QString copies of the path, account and password, and writeControls and
 * readControlsToMembers exchange them with the edits. The expected order is construction,
 * initDialog, then attachCommand. Once the command is attached, the Upgrade button, Browse and the
 * tick timer feed it, and it answers through the IUpgradeFrontEnd methods. The panel swallows
 * Return, Enter, Escape and Space for itself and its children, can track two anchor widgets with
 * placeBelow, and destroyPanel shuts the command down once.
 */
#include "telvane/upgrade/gui/dlg_upgrade.h"

#include <QEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>

#include "telvane/skin/dialog_units.h"
#include "telvane/skin/png_button.h"

namespace telvane {

namespace {

constexpr int kPanelFontPixelSize = 14;  // a cell height of 18 pixels
// The note's text on the panel's background: about 10:1, where the platform's disabled grey gave
// about 1.6:1.
const QColor kNoteColour(0x40, 0x40, 0x40);
// Room kept between the note and the Upgrade button below it.
constexpr int kNoteGap = 6;

QString qs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

const char* const kNoteWords =
    "The upgrading process will be 1 to 10 minutes, please don't disconnect power to the device during the "
    "process. The device reboots automatically after upgrading.";

// Converts a template rectangle in Verdana 8 dialog units to pixels for the given widget.
QRect templateRect(int x, int y, int w, int h, const QWidget* reference) {
  return dluToPixels(x, y, w, h, kVerdana8Units, reference);
}

// Object names are the numeric control ids, so initDialog can find controls with findChild by id.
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
  // The panel itself keeps the template font; initDialog later gives the panel font only to the
  // controls it lists.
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
  // The button shows no text; initDialog loads its image strip.
  browse_->setText(QString());
  browse_->setGeometry(templateRect(113, 17, 28, 12, this));
  label(kStatusLabel, "Status", templateRect(0, 47, 46, 11, this), Qt::AlignLeft | Qt::AlignTop);
  progress_ = new CGradientProgressCtrl(this);
  name(progress_, kProgress);
  progress_->setGeometry(templateRect(47, 46, 95, 12, this));
  progress_->setBordered(true);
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
  note_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  note_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  note_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QPalette notePalette = note_->palette();
  // The note is disabled yet must stay legible. All three colour groups get the dark text and the
  // panel background, so its look does not change with focus or enabled state.
  for (QPalette::ColorGroup group : {QPalette::Disabled, QPalette::Active, QPalette::Inactive}) {
    notePalette.setColor(group, QPalette::Text, kNoteColour);
    notePalette.setColor(group, QPalette::Base, background_);
  }
  note_->setPalette(notePalette);
  upgrade_ = new CPngButton(this);
  name(upgrade_, kUpgrade);
  upgrade_->setGeometry(templateRect(0, 225, 80, 14, this));

  connect(browse_, &QAbstractButton::clicked, this, &CDlgUpgrade::onBrowse);
  connect(upgrade_, &QAbstractButton::clicked, this, &CDlgUpgrade::onUpgrade);

  // This is the default chooser; setFileChooser can replace it. An empty name from the Qt dialog
  // means the user cancelled and becomes nullopt.
  chooser_ = [](QWidget* owner, const QString& filter) -> std::optional<QString> {
    QString chosen = QFileDialog::getOpenFileName(owner, QString(), QString(), filter, nullptr, QFileDialog::ReadOnly);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
  };
  messageBox_ = [](QWidget* owner, const QString& text) { QMessageBox::information(owner, QString(), text); };
  tick_ = new QTimer(this);
  tick_->setInterval(kUpgradeTickMs);
  // Ticks reach the command only once attachCommand has created it.
  connect(tick_, &QTimer::timeout, this, [this] {
    if (command_) command_->onTick();
  });
  // Called last, because it reaches only the children that exist at this point.
  filterKeysOf(this);
}

CDlgUpgrade::~CDlgUpgrade() { destroyPanel(); }

void CDlgUpgrade::attachCommand(IUpgradeHost& host, UpgradeMethods methods) {
  // The command's stored values start from the panel's members, so values set through the setters
  // before attaching carry over.
  command_ = std::make_unique<CUpgradeCommand>(host, *this, std::move(methods));
  command_->stored() = {filePath_.toStdString(), userName_.toStdString(), password_.toStdString()};
}

void CDlgUpgrade::initDialog() {
  for (int id : {kFilePathLabel, kFilePath, kStatusLabel, kUserNameLabel, kUserName, kPasswordLabel, kPassword,
                 kNoteLabel, kNote})
    if (auto* w = findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly)) w->setFont(panelFont_);

  // Idle look: no text, white to light grey, range first and then the position.
  progress_->setShowPercent(false);
  progress_->setStartColor(QColor(255, 255, 255));
  progress_->setEndColor(QColor(240, 240, 240));
  // Range 0..100 with the position at 99, which the member defaults mirror.
  resetProgress(0, 100, 99);

  note_->setPlainText(QString::fromLatin1(kNoteWords));
  // This runs after the text is set, because the note's height is measured from it.
  fitNote();
  upgrade_->loadStrip(skinPath(QStringLiteral("Upgrade.png")));
  browse_->loadStrip(skinPath(QStringLiteral("Browse.png")));
  writeControls();
}

void CDlgUpgrade::fitNote() {
  // The whole note is shown: the box spans the panel's width from its template column and is as
  // tall as its wrapped text; the Upgrade button moves down below it when the text needs the room.
  const QRect templ = templateRect(38, 137, 107, 88, this);
  // The note spans from its template left edge to 4 pixels short of the panel's right edge, and is
  // at least 1 pixel wide.
  const int width = std::max(1, this->width() - templ.left() - 4);
  const QMargins frame = note_->contentsMargins();
  const int margin = static_cast<int>(note_->document()->documentMargin());
  const QFontMetrics metrics(note_->font());
  const QRect text = metrics.boundingRect(QRect(0, 0, width - frame.left() - frame.right() - 2 * margin, 10000),
                                          Qt::TextWordWrap, note_->toPlainText());
  // The height is the wrapped text plus the frame, twice the document margin and 4 pixels, but
  // never less than the template's. Example: 60 pixels of text, a 1-pixel frame on each side and a
  // margin of 4 give 60 + 2 + 8 + 4 = 74.
  const int height = std::max(templ.height(), text.height() + frame.top() + frame.bottom() + 2 * margin + 4);
  note_->setGeometry(QRect(templ.left(), templ.top(), width, height));
  QRect button = templateRect(0, 225, 80, 14, this);
  // The button keeps its template position unless the note's bottom plus kNoteGap lies lower.
  button.moveTop(std::max(button.top(), note_->geometry().bottom() + kNoteGap));
  upgrade_->move(button.topLeft());
}

void CDlgUpgrade::placeBelow(QWidget* first, QWidget* second) {
  // The anchors are QPointers, so a deleted anchor turns followAnchors into a no-op instead of a
  // dangling read.
  anchorA_ = first;
  anchorB_ = second;
  for (QWidget* w : {first, second})
    if (w) w->installEventFilter(this);
  followAnchors();
}

void CDlgUpgrade::followAnchors() {
  if (!anchorA_ || !anchorB_) return;
  const int bottom = std::max(anchorA_->geometry().bottom(), anchorB_->geometry().bottom());
  // Example: tabs whose bottoms are at 30 and 34 put the panel's top at 35, level with the first
  // tab's left edge.
  move(QPoint(anchorA_->geometry().left(), bottom + 1));
}

void CDlgUpgrade::resetProgress(int lower, int upper, int position) {
  // The complete flag is cleared first, then the range is set before the position; the copies then
  // mirror what the bar was given.
  progress_->setComplete(false);
  progress_->setRange(lower, upper);
  progress_->setPos(position);
  progressLower_ = lower;
  progressUpper_ = upper;
  progressPosition_ = position;
}

void CDlgUpgrade::writeControls() {
  // QLineEdit::setText clears the selection and undo history and moves the cursor, so unchanged
  // text is left alone.
  if (filePathEdit_->text() != filePath_) filePathEdit_->setText(filePath_);
  if (userNameEdit_->text() != userName_) userNameEdit_->setText(userName_);
  if (passwordEdit_->text() != password_) passwordEdit_->setText(password_);
}

void CDlgUpgrade::readControlsToMembers() {
  filePath_ = filePathEdit_->text();
  userName_ = userNameEdit_->text();
  password_ = passwordEdit_->text();
}

QString CDlgUpgrade::browseFilter() {
  // The ";;" separators split five filters, and the file dialog starts on the first one, all files
  // (*.*).
  return QString::fromUtf8("所有文件 (*.*);;图片 (*.gif *.jpg);;HTML (*.HTM *.HTML);;PACKAGE (*.package);;FLS (*.FLS)");
}

void CDlgUpgrade::onBrowse() {
  std::optional<QString> chosen;
  if (chooser_) chosen = chooser_(this, browseFilter());
  // Either way the controls show the stored values again: the command's, once it is there.
  if (command_) {
    UpgradePanelValues& stored = command_->stored();
    if (chosen) stored.filePath = chosen->toStdString();
    writeControls(stored);
    return;
  }
  // Without a command, the panel's own members are the stored values.
  if (chosen) filePath_ = *chosen;
  writeControls();
}

void CDlgUpgrade::onUpgrade() {
  if (command_) command_->onUpgradeClicked();
}

void CDlgUpgrade::destroyPanel() {
  // The destroyed_ flag makes a later call, such as the one in the destructor, do nothing.
  if (destroyed_) return;
  destroyed_ = true;
  // The timer is stopped before the shutdown, so onTick cannot run during or after it.
  tick_->stop();
  // The command clears the run flag, waits up to 2000 ms for a running worker and closes the
  // Brennic server; nothing it had handed to this thread runs afterwards.
  if (command_) command_->shutdown();
}

bool CDlgUpgrade::ticking() const { return tick_->isActive(); }

void CDlgUpgrade::showMessage(std::string_view text) {
  // With no message box set, the text is dropped.
  if (messageBox_) messageBox_(this, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

UpgradePanelValues CDlgUpgrade::readControls() {
  // The members are refreshed first, so they and the returned values agree.
  readControlsToMembers();
  return {filePath_.toStdString(), userName_.toStdString(), password_.toStdString()};
}

void CDlgUpgrade::writeControls(const UpgradePanelValues& values) {
  filePath_ = qs(values.filePath);
  userName_ = qs(values.userName);
  password_ = qs(values.password);
  writeControls();
}

void CDlgUpgrade::focusUserName() { userNameEdit_->setFocus(); }

void CDlgUpgrade::setLook(bool showText, const QColor& start, const QColor& end) {
  progress_->setShowPercent(showText);
  progress_->setStartColor(start);
  progress_->setEndColor(end);
}

void CDlgUpgrade::showProgress(const ProgressView& view) {
  namespace look = progress_look;
  auto colour = [](Rgb c) { return QColor(c.r, c.g, c.b); };
  switch (view.look) {
    case ProgressLook::Idle:
      setLook(false, colour(look::kIdleStart), colour(look::kIdleEnd));
      // The idle look also restores the range and records it in the panel's copies.
      resetProgress(look::kLower, look::kUpper, look::kIdlePosition);
      return;
    case ProgressLook::Active:
      setLook(true, colour(look::kActiveStart), colour(look::kActiveEnd));
      // The active look keeps the current range and moves only the position and its copy.
      progress_->setComplete(false);
      progress_->setPos(view.position);
      progressPosition_ = view.position;
      return;
    case ProgressLook::Complete:
      setLook(true, colour(look::kActiveStart), colour(look::kActiveEnd));
      progress_->setPos(look::kUpper);
      progress_->setComplete(true);
      progressPosition_ = look::kUpper;
      return;
  }
}

void CDlgUpgrade::setTicking(bool on) {
  // After destroyPanel the timer cannot start again, even if the command asks.
  if (on && !destroyed_)
    tick_->start();
  else
    tick_->stop();
}

void CDlgUpgrade::postToUiThread(std::function<void()> task) {
  // Queued to this panel's thread; a call still queued when the panel goes is dropped with it.
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

bool CDlgUpgrade::isSwallowedKey(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  // These keys are lost for every watched widget, including Return in the edits and Space on the
  // image buttons.
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Space;
}

void CDlgUpgrade::filterKeysOf(QWidget* widget) {
  widget->installEventFilter(this);
  // findChildren searches recursively, so grandchildren are filtered too.
  for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool CDlgUpgrade::eventFilter(QObject* watched, QEvent* event) {
  // The anchors only re-place the panel when they move or resize; their own events, keys included,
  // pass on untouched.
  if (watched == anchorA_ || watched == anchorB_) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move) followAnchors();
    return QWidget::eventFilter(watched, event);
  }
  if (isSwallowedKey(event)) return true;
  return QWidget::eventFilter(watched, event);
}

void CDlgUpgrade::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The note's width follows the panel's width, so it is refitted on every resize.
  fitNote();
}

void CDlgUpgrade::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The panel fills itself with background_, the same colour as the note's base, so the note
  // blends into the panel.
  painter.fillRect(rect(), background_);
}

}  // namespace telvane
