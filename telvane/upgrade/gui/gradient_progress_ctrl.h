#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

// The upgrade panel's progress bar. Strictly between the bounds it shows a colour gradient that
// spans the whole width of the bar, revealed from the left up to the position, the background
// colour to the right, and optionally the percentage centred on top. At or beyond either bound
// the bar is a plain button-face surface. Every paint is composed off-screen first, so frequent
// updates never flicker.
//
// Unlike QProgressBar, the position is not clamped to the range: a position past the upper
// bound is kept and shown as the plain surface.
class CGradientProgressCtrl : public QWidget {
  Q_OBJECT

 public:
  explicit CGradientProgressCtrl(QWidget* parent = nullptr);
  ~CGradientProgressCtrl() override;

  // Each setter repaints.
  void setRange(int lower, int upper);
  int lower() const;
  int upper() const;

  void setPos(int position);
  int pos() const;

  void setStartColor(const QColor& color);
  QColor startColor() const;
  void setEndColor(const QColor& color);
  QColor endColor() const;
  void setBkColor(const QColor& color);
  QColor bkColor() const;
  void setTextColor(const QColor& color);
  QColor textColor() const;

  void setShowPercent(bool show);
  bool isShowingPercent() const;

  // The finishing look of a successful upgrade: the whole gradient and "100%" (with the text on),
  // whatever the position. A bar at its upper bound is otherwise the plain surface, which reads
  // as empty right when the work is done. Off until set; the owner clears it.
  void setComplete(bool complete);
  bool isComplete() const;

  // A one-pixel frame around the bar, inside its rectangle; the bar's own drawing keeps to the
  // area within. Without it a bar at rest is hard to make out on a light panel.
  void setBordered(bool bordered);
  bool isBordered() const;
  static QColor borderColor() { return QColor(122, 122, 122); }

  // The text the bar shows now ("%.0f%%" of position x 100 / upper bound), empty when it
  // shows none.
  QString percentText() const;
  // Width in pixels of the revealed part for a bar of the given width; 0 when the bar shows
  // the plain surface.
  int fillWidth(int barWidth) const;
  // Number of colour bands of the gradient (the largest channel difference).
  int bandCount() const;

  // Paints the bar as it would appear at the given size.
  QImage renderToImage(QSize size) const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void paintInto(QImage& image) const;
  void paintContent(QImage& image) const;
  void paintGradient(QImage& image, int fill) const;
  bool showsProgress() const;

  bool showText_ = false;
  bool complete_ = false;
  bool bordered_ = false;
  int lower_ = 0;
  int upper_ = 100;
  int position_ = 0;
  QColor startColor_{0, 255, 0};
  QColor endColor_{0, 0, 255};
  QColor bkColor_;
  QColor textColor_{0, 0, 0};
};
