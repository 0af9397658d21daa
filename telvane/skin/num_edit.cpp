#include "telvane/skin/num_edit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

namespace {

bool isDigitsOnly(const QString& text) {
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
      return false;
    }
  }
  return true;
}

// Shortcuts that change the text; typing filters must cover them or they would be a way round.
bool isEditingShortcut(QKeyEvent* event) {
  return event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
         event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo) ||
         event->matches(QKeySequence::Delete) || event->matches(QKeySequence::DeleteStartOfWord) ||
         event->matches(QKeySequence::DeleteEndOfWord) || event->matches(QKeySequence::DeleteEndOfLine) ||
         event->matches(QKeySequence::DeleteCompleteLine);
}

}  // namespace

CNumEdit::CNumEdit(QWidget* parent) : QLineEdit(parent) { setInputMethodHints(Qt::ImhDigitsOnly); }

void CNumEdit::setLocked(bool locked) {
  if (locked_ == locked) {
    return;
  }
  locked_ = locked;
  // Read-only closes the roads that bypass key presses: the context menu's Paste (its actions
  // are disabled), drops and the middle-button paste of the selection.
  setReadOnly(locked);
  if (locked) {
    // A locked field looks like a read-only one: the window colour behind its text.
    unlockedPalette_ = palette();
    QPalette look = unlockedPalette_;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      look.setColor(group, QPalette::Base, unlockedPalette_.color(group, QPalette::Window));
    }
    setPalette(look);
  } else {
    setPalette(unlockedPalette_);
  }
}

bool CNumEdit::isLocked() const { return locked_; }

void CNumEdit::keyPressEvent(QKeyEvent* event) {
  const bool backspace = event->key() == Qt::Key_Backspace;
  const QString typed = event->text();
  const bool printable =
      !typed.isEmpty() && typed.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));

  if (locked_) {
    // Locked: nothing the keyboard does may change the text; moving and copying still work.
    if (backspace || printable || isEditingShortcut(event)) {
      event->accept();
      return;
    }
    QLineEdit::keyPressEvent(event);
    return;
  }
  if (printable && !isDigitsOnly(typed)) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void CNumEdit::inputMethodEvent(QInputMethodEvent* event) {
  // Composed input is typing too.
  if (locked_ || !isDigitsOnly(event->commitString())) {
    event->accept();
    return;
  }
  QLineEdit::inputMethodEvent(event);
}
