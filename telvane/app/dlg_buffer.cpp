/*
 * Builds the borderless modal wait dialog from a template in dialog units, converting each
 * rectangle to pixels against the dialog itself. A bitmap is painted stretched behind the picture,
 * spinner, hidden text label and Cancel button. One test, isSwallowedKey(), serves both the event
 * filter on the dialog and its children and keyPressEvent. Every way out goes through done().
 */
#include "telvane/app/dlg_buffer.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

#include "telvane/skin/busy_spinner.h"
#include "telvane/skin/dialog_units.h"
#include "telvane/skin/picture_ex.h"
#include "telvane/skin/png_button.h"
#include "telvane/skin/skin_resources.h"

namespace {

// Template geometry in dialog units of its "MS Shell Dlg" 8 font.
constexpr int kWidthDlu = 181;
constexpr int kHeightDlu = 82;
constexpr QRect kPictureDlu{8, 8, 20, 20};
constexpr QRect kTextDlu{0, 34, 181, 10};
constexpr QRect kCancelDlu{58, 56, 64, 17};
// The activity mark, left of the background's heading: a square of about 39 pixels.
constexpr QRect kSpinnerDlu{14, 13, 26, 24};

// Every child is placed through this one conversion, so all rectangles scale together with the
// kShellDlg8Units base as measured on the reference widget.
QRect templateRect(const QRect& dlu, const QWidget* reference) {
  return dluToPixels(dlu.x(), dlu.y(), dlu.width(), dlu.height(), kShellDlg8Units, reference);
}

}  // namespace

CDlgBuffer::CDlgBuffer(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("167"));
  setWindowTitle(QStringLiteral("Search..."));
  setModal(true);
  setFixedSize(dluSizeToPixels(kWidthDlu, kHeightDlu, kShellDlg8Units, this));

  // If the bitmap cannot be loaded the image stays null and paintEvent fills the window with the
  // palette's Window colour instead.
  background_ = loadBitmapResource(kWaitBackgroundBitmapId);

  picture_ = new CPictureEx(this);
  picture_->setObjectName(QString::number(kPictureId));
  picture_->setGeometry(templateRect(kPictureDlu, this));

  spinner_ = new CBusySpinner(this);
  spinner_->setGeometry(templateRect(kSpinnerDlu, this));

  text_ = new QLabel(QStringLiteral("Search..."), this);
  text_->setObjectName(QString::number(kTextId));
  text_->setAlignment(Qt::AlignCenter);
  text_->setGeometry(templateRect(kTextDlu, this));
  QPalette textPalette = text_->palette();
  textPalette.setColor(QPalette::WindowText, Qt::black);
  text_->setPalette(textPalette);
  text_->hide();

  cancel_ = new CPngButton(this);
  cancel_->setObjectName(QString::number(kCancelButtonId));
  cancel_->setAccessibleName(QStringLiteral("Cancel"));
  const QRect cancelRect = templateRect(kCancelDlu, this);
  cancel_->setGeometry(cancelRect);
  // Only a strip that loads moves the button; a 97-pixel-wide rectangle and an 80-pixel cell, for
  // example, give an x offset of (97 - 80) / 2 = 8, the remainder dropped. If loading fails the
  // button keeps the template rectangle.
  if (cancel_->loadStrip(skinPath(QStringLiteral("Cancel.png")))) {
    // Keep the image centred on the template's rectangle whatever its size.
    const QSize cell = cancel_->cellSize();
    cancel_->move(cancelRect.x() + (cancelRect.width() - cell.width()) / 2,
                  cancelRect.y() + (cancelRect.height() - cell.height()) / 2);
  }
  connect(cancel_, &QAbstractButton::clicked, this, [this] { done(kIdCancel); });

  // The filter covers the dialog and every child existing at this point (findChildren searches
  // recursively), so this must stay the last step: a child created later would let the keys
  // through.
  installEventFilter(this);
  for (QWidget* child : findChildren<QWidget*>()) {
    child->installEventFilter(this);
  }
}

CDlgBuffer::~CDlgBuffer() = default;

// The visibility test keeps a call made before exec() has shown the dialog, or after it has ended,
// from setting a result.
bool CDlgBuffer::endWith(int result) {
  if (!isVisible()) {
    return false;
  }
  done(result);
  return true;
}

CPngButton* CDlgBuffer::cancelButton() const { return cancel_; }

CPictureEx* CDlgBuffer::picture() const { return picture_; }

QLabel* CDlgBuffer::text() const { return text_; }

CBusySpinner* CDlgBuffer::spinner() const { return spinner_; }

void CDlgBuffer::reject() { done(kIdCancel); }

// The type is checked before the cast to QKeyEvent; ShortcutOverride is included so these keys are
// not taken as shortcuts and arrive instead as key presses, which are swallowed too.
bool CDlgBuffer::isSwallowedKey(const QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease &&
      event->type() != QEvent::ShortcutOverride) {
    return false;
  }
  switch (static_cast<const QKeyEvent*>(event)->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Space:
    case Qt::Key_Delete:
      return true;
    default:
      return false;
  }
}

bool CDlgBuffer::eventFilter(QObject* watched, QEvent* event) {
  if (isSwallowedKey(event)) {
    event->accept();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CDlgBuffer::keyPressEvent(QKeyEvent* event) {
  // Keys that reach the dialog itself go through the same gate as those of its controls.
  if (isSwallowedKey(event)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Smooth transform is set because the image is scaled to whatever size the window has.
void CDlgBuffer::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  if (background_.isNull()) {
    painter.fillRect(rect(), palette().color(QPalette::Window));
    return;
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(rect(), background_);
}
