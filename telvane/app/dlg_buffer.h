#pragma once

#include <QDialog>
#include <QImage>

class CBusySpinner;
class CPictureEx;
class CPngButton;
class QLabel;

// The borderless wait dialog shown while a network search runs, with a turning activity mark so
// that a long search does not look hung. It cannot be closed or
// triggered from the keyboard (Enter, Escape, Space and Delete are swallowed); only its Cancel
// button, which ends it with kIdCancel, or its owner through endWith() end it.
class CDlgBuffer : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kIdCancel = 2;
  static constexpr int kPictureId = 1043;
  static constexpr int kCancelButtonId = 1048;
  static constexpr int kTextId = 1049;

  explicit CDlgBuffer(QWidget* parent = nullptr);
  ~CDlgBuffer() override;

  // Ends a running dialog with the given result (exec() returns it). Returns false and does
  // nothing when the dialog is not shown.
  bool endWith(int result);

  CPngButton* cancelButton() const;
  CPictureEx* picture() const;
  QLabel* text() const;
  CBusySpinner* spinner() const;

  // Closing the window by other means counts as Cancel.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  static bool isSwallowedKey(const QEvent* event);

  CPictureEx* picture_ = nullptr;
  CPngButton* cancel_ = nullptr;
  QLabel* text_ = nullptr;
  CBusySpinner* spinner_ = nullptr;
  QImage background_;
};
