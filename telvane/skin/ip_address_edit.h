#pragma once

#include <QWidget>
#include <array>
#include <cstdint>

class QLineEdit;
class QLabel;

// An IPv4 address entry made of four octet fields, behaving like the familiar Windows address
// control: digits only; a third digit or a '.' (or space) moves to the next field; backspace in
// an empty position moves back; arrows cross field borders; a value above 255 becomes 255 when the
// field is left; pasting a dotted address fills all four fields. All fields empty is the blank
// state, whose address reads as 0.
class CIpAddressEdit : public QWidget {
  Q_OBJECT

 public:
  explicit CIpAddressEdit(QWidget* parent = nullptr);

  // First octet in the most significant byte.
  void setAddress(uint32_t hostOrder);
  // Blank fields count as 0; values above 255 count as 255.
  uint32_t address() const;
  bool isBlank() const;
  void clearAddress();

  // Field i (0..3) for tests and focus handling.
  QLineEdit* field(int index) const;

  QSize sizeHint() const override;

 signals:
  // Any change of any field, typed or set by the program.
  void addressChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int indexOf(QObject* object) const;
  void focusField(int index, bool selectAll, bool caretAtEnd);
  void clampField(int index);
  bool handleKey(int index, QKeyEvent* event);
  bool pasteAddress(const QString& text);
  void fieldEdited();

  std::array<QLineEdit*, 4> fields_{};
  std::array<QLabel*, 3> dots_{};
  bool settingAddress_ = false;
};
