/*
 * Builds the address entry from four frameless QLineEdits with dot labels between them, and draws
 * a single line-edit frame around all of them. Each field's events pass through eventFilter, which
 * sends key presses to handleKey to move between fields, clamp values and handle paste, and clamps
 * a field when it loses focus. Every field text change emits addressChanged through fieldEdited.
 * setAddress and clearAddress set settingAddress_ while they write the fields, so they emit once
 * at the end instead of once per field.
 */
#include "telvane/skin/ip_address_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

constexpr int kFieldCount = 4;
constexpr int kMaxDigits = 3;
constexpr int kMaxOctet = 255;

bool isDigitText(const QString& text) {
  return text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9');
}

}  // namespace

CIpAddressEdit::CIpAddressEdit(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  // The margins leave room for the frame that paintEvent draws, plus one pixel on each side.
  layout->setContentsMargins(frame + 1, frame, frame + 1, frame);
  layout->setSpacing(0);

  // The validator lets a field hold at most three digits, so values from 256 to 999 can stand in a
  // field until clampField runs.
  const QRegularExpression digits(QStringLiteral("[0-9]{0,3}"));
  for (int i = 0; i < kFieldCount; ++i) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("octet%1").arg(i));
    edit->setFrame(false);
    edit->setAlignment(Qt::AlignCenter);
    edit->setMaxLength(kMaxDigits);
    edit->setValidator(new QRegularExpressionValidator(digits, edit));
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    // Tab enters the control at its first field and leaves it from any field.
    edit->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
    // The filter sees each field's keys before the QLineEdit does.
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::textChanged, this, &CIpAddressEdit::fieldEdited);
    fields_[static_cast<size_t>(i)] = edit;
    layout->addWidget(edit, 1);
    if (i + 1 < kFieldCount) {
      auto* dot = new QLabel(QStringLiteral("."), this);
      dot->setAlignment(Qt::AlignCenter);
      dot->setAttribute(Qt::WA_TransparentForMouseEvents);
      dots_[static_cast<size_t>(i)] = dot;
      layout->addWidget(dot, 0);
    }
  }
  // Focus given to the widget goes on to the first field.
  setFocusProxy(fields_[0]);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setBackgroundRole(QPalette::Base);
}

QLineEdit* CIpAddressEdit::field(int index) const {
  if (index < 0 || index >= kFieldCount) {
    return nullptr;
  }
  return fields_[static_cast<size_t>(index)];
}

void CIpAddressEdit::setAddress(uint32_t hostOrder) {
  // Suppresses the per-field signals that the four setText calls would cause, so one
  // addressChanged follows.
  settingAddress_ = true;
  for (int i = 0; i < kFieldCount; ++i) {
    // i=0 shifts by 24: 0xC0A8010A fills the fields with "192", "168", "1" and "10".
    const uint32_t octet = (hostOrder >> (8 * (kFieldCount - 1 - i))) & 0xFFu;
    fields_[static_cast<size_t>(i)]->setText(QString::number(octet));
  }
  settingAddress_ = false;
  emit addressChanged();
}

uint32_t CIpAddressEdit::address() const {
  uint32_t value = 0;
  for (const QLineEdit* edit : fields_) {
    bool ok = false;
    // toInt fails on empty text, so a blank field reads as 0, and "300", not yet clamped, reads as
    // 255.
    int octet = edit->text().toInt(&ok);
    if (!ok || octet < 0) {
      octet = 0;
    }
    if (octet > kMaxOctet) {
      octet = kMaxOctet;
    }
    // Each earlier field moves one byte higher, so the first field ends up in the top byte.
    value = (value << 8) | static_cast<uint32_t>(octet);
  }
  return value;
}

bool CIpAddressEdit::isBlank() const {
  for (const QLineEdit* edit : fields_) {
    if (!edit->text().isEmpty()) {
      return false;
    }
  }
  return true;
}

void CIpAddressEdit::clearAddress() {
  settingAddress_ = true;
  for (QLineEdit* edit : fields_) {
    edit->clear();
  }
  settingAddress_ = false;
  emit addressChanged();
}

void CIpAddressEdit::fieldEdited() {
  // This also covers clampField's setText, which runs outside settingAddress_.
  if (!settingAddress_) {
    emit addressChanged();
  }
}

QSize CIpAddressEdit::sizeHint() const {
  const QFontMetrics metrics(font());
  // Room for three digits plus 6 px per field.
  const int fieldWidth = metrics.horizontalAdvance(QStringLiteral("000")) + 6;
  const int dotWidth = metrics.horizontalAdvance(QLatin1Char('.')) + 2;
  const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  return QSize(kFieldCount * fieldWidth + (kFieldCount - 1) * dotWidth + 2 * (frame + 1),
               fields_[0]->sizeHint().height() + 2 * frame);
}

int CIpAddressEdit::indexOf(QObject* object) const {
  for (int i = 0; i < kFieldCount; ++i) {
    if (fields_[static_cast<size_t>(i)] == object) {
      return i;
    }
  }
  return -1;
}

void CIpAddressEdit::focusField(int index, bool selectAll, bool caretAtEnd) {
  QLineEdit* edit = field(index);
  if (edit == nullptr) {
    return;
  }
  edit->setFocus(Qt::OtherFocusReason);
  if (selectAll) {
    edit->selectAll();
  } else if (caretAtEnd) {
    edit->deselect();
    edit->setCursorPosition(static_cast<int>(edit->text().size()));
  } else {
    edit->deselect();
    edit->setCursorPosition(0);
  }
}

void CIpAddressEdit::clampField(int index) {
  QLineEdit* edit = field(index);
  if (edit == nullptr || edit->text().isEmpty()) {
    return;
  }
  // The validator allows only digits, so toInt reads the value: "007" becomes "7" and "300"
  // becomes "255".
  const int value = edit->text().toInt();
  // Leading zeros are dropped too, so the field always shows the value the address holds.
  const QString normal = QString::number(value > kMaxOctet ? kMaxOctet : value);
  // Comparing first avoids a textChanged signal, and so an addressChanged, when nothing changes.
  if (normal != edit->text()) {
    edit->setText(normal);
  }
}

bool CIpAddressEdit::pasteAddress(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('.'));
  if (parts.size() != kFieldCount) {
    return false;
  }
  uint32_t value = 0;
  for (const QString& part : parts) {
    bool ok = false;
    const int octet = part.toInt(&ok);
    if (!ok || part.size() > kMaxDigits || octet < 0 || octet > kMaxOctet) {
      return false;
    }
    value = (value << 8) | static_cast<uint32_t>(octet);
  }
  setAddress(value);
  // After the paste the caret sits at the end of the last field.
  focusField(kFieldCount - 1, false, true);
  return true;
}

bool CIpAddressEdit::handleKey(int index, QKeyEvent* event) {
  QLineEdit* edit = fields_[static_cast<size_t>(index)];
  const int length = static_cast<int>(edit->text().size());
  const int cursor = edit->cursorPosition();
  const bool selection = edit->hasSelectedText();

  if (event->matches(QKeySequence::Paste)) {
    // A read-only field takes the paste key but inserts nothing.
    if (edit->isReadOnly()) {
      return true;
    }
    // Trimmed so a trailing newline from a copied line does not fail the dotted form.
    const QString clip = QApplication::clipboard()->text().trimmed();
    if (pasteAddress(clip)) {
      return true;
    }
    // A plain number goes into this field like typed digits; anything else is refused
    // whole rather than cut to whatever part of it fits.
    bool digitsOnly = !clip.isEmpty();
    for (const QChar c : clip) {
      digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    }
    // The room is the selected characters plus 3 minus the length. With "12" and no selection one
    // digit fits, so "5" goes in and "56" is refused. With "12" all selected, three digits fit and
    // insert replaces the selection.
    if (digitsOnly && (selection ? edit->selectedText().size() : 0) + kMaxDigits - length >= clip.size()) {
      edit->insert(clip);
    }
    return true;
  }

  const QString typed = event->text();
  const bool command = (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier)) != 0;

  switch (event->key()) {
    case Qt::Key_Backspace:
      // At the start of any field but the first, Backspace only moves to the end of the previous
      // field and deletes nothing; in every other case QLineEdit handles it.
      if (!selection && cursor == 0 && index > 0) {
        focusField(index - 1, false, true);
        return true;
      }
      return false;
    case Qt::Key_Left:
      // Ctrl, Meta or Alt with an arrow, or an arrow with a selection, is left to QLineEdit. A
      // plain crossing clamps the field first.
      if (!command && !selection && cursor == 0 && index > 0) {
        clampField(index);
        focusField(index - 1, false, true);
        return true;
      }
      return false;
    case Qt::Key_Right:
      if (!command && !selection && cursor == length && index + 1 < kFieldCount) {
        clampField(index);
        focusField(index + 1, false, false);
        return true;
      }
      return false;
    default:
      break;
  }

  // Shortcuts and keys with no printable text, such as Tab, Delete or Home, return false so the
  // field handles them.
  if (command || typed.isEmpty() || !typed.at(0).isPrint()) {
    return false;
  }
  if (typed == QStringLiteral(".") || typed == QStringLiteral(" ")) {
    // Moves on only after something was typed, so a stray second dot does not skip a field.
    if (length > 0 && !selection && cursor > 0 && index + 1 < kFieldCount) {
      clampField(index);
      focusField(index + 1, true, false);
    }
    return true;
  }
  // Any other printable character is swallowed.
  if (!isDigitText(typed)) {
    return true;
  }
  // In a full field with no selection, a digit is dropped unless the caret is at the end of a
  // field that has a next field.
  if (!selection && length >= kMaxDigits) {
    if (cursor == length && index + 1 < kFieldCount) {
      // A full field: the digit starts the next one.
      clampField(index);
      focusField(index + 1, true, false);
      // The next field's text was just selected, so the digit replaces it.
      fields_[static_cast<size_t>(index + 1)]->insert(typed);
      return true;
    }
    return true;
  }
  edit->insert(typed);
  // A third digit typed at the end completes the field: typing 1, 9, 2 in field 0 clamps it and
  // moves on with field 1 selected.
  if (edit->text().size() == kMaxDigits && edit->cursorPosition() == kMaxDigits) {
    clampField(index);
    if (index + 1 < kFieldCount) {
      focusField(index + 1, true, false);
    }
  }
  return true;
}

bool CIpAddressEdit::eventFilter(QObject* watched, QEvent* event) {
  const int index = indexOf(watched);
  // A disabled field takes no input; its filter must not type for it either.
  if (index >= 0 && fields_[static_cast<size_t>(index)]->isEnabled()) {
    if (event->type() == QEvent::KeyPress) {
      if (handleKey(index, static_cast<QKeyEvent*>(event))) {
        return true;
      }
    } else if (event->type() == QEvent::FocusOut) {
      // Clamping on focus-out also covers a field left by a mouse click or by Tab.
      clampField(index);
      update();
    } else if (event->type() == QEvent::FocusIn) {
      // Repaints so the frame shows the new focus state.
      update();
    }
  }
  // Events not consumed above, including keys for which handleKey returned false, go on to the
  // field.
  return QWidget::eventFilter(watched, event);
}

void CIpAddressEdit::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  QStyleOptionFrame option;
  option.initFrom(this);
  option.rect = rect();
  option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  // The widget passes its focus to its fields, so the frame looks at every field to decide whether
  // to draw itself as focused.
  for (const QLineEdit* edit : fields_) {
    if (edit->hasFocus()) {
      option.state |= QStyle::State_HasFocus;
    }
  }
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
}
