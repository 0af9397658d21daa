#pragma once

#include <QLineEdit>
#include <QPalette>

// A line edit that takes only the digits 0-9 (and backspace) from the keyboard. While locked it is
// read-only for the user by every road (typing, shortcuts, the context menu's Paste, drops, the
// middle button) and looks it; the owner locks it when the value is derived from another field.
// Text set by the program is never filtered.
class CNumEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit CNumEdit(QWidget* parent = nullptr);

  void setLocked(bool locked);
  bool isLocked() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  bool locked_ = false;
  // The look the field had before it was locked, given back when the lock is lifted.
  QPalette unlockedPalette_;
};
