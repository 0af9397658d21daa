#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// A turning arc on a faint ring: shows that work goes on while nothing else on screen changes.
// It turns only while it is shown, so a hidden one costs no timer ticks.
class CBusySpinner : public QWidget {
  Q_OBJECT

 public:
  // One frame every kFrameMs, kFrameDegrees further round: a turn in about a second.
  static constexpr int kFrameMs = 40;
  static constexpr int kFrameDegrees = 15;

  explicit CBusySpinner(QWidget* parent = nullptr);
  ~CBusySpinner() override;

  bool isSpinning() const;
  // Where the arc starts, in degrees (0..359), counter-clockwise from three o'clock.
  int angle() const;

  void setColors(const QColor& arc, const QColor& track);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void advance();

  QTimer timer_;
  int angle_ = 90;
  QColor arc_{0x2F, 0x6F, 0xED};
  QColor track_{0xD4, 0xE2, 0xFB};
};
