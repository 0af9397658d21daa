#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QRegion>
#include <array>

// A push button drawn entirely from a PNG strip of four equal cells, left to right:
// normal, hover, pressed (also used while the owner marks it selected), disabled.
// The button takes the size of one cell and the shape of the current cell's opaque pixels,
// so clicks on fully transparent pixels fall through to whatever lies behind it.
// Until a strip is loaded the button is empty: nothing is drawn and it takes no clicks.
// With keyboard focus it draws a dotted focus mark inside its edge, over the image.
class CPngButton : public QAbstractButton {
  Q_OBJECT

 public:
  enum State { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };
  static constexpr int kCellCount = 4;

  explicit CPngButton(QWidget* parent = nullptr);
  ~CPngButton() override;

  // Loads the strip, resizes the button to one cell keeping its top-left corner and rebuilds
  // the four shapes. Returns false (and leaves the button empty) when the file cannot be read
  // or is narrower than four pixels.
  bool loadStrip(const QString& path);
  // Same, from an image already in memory.
  bool setStrip(const QImage& strip);
  bool hasImage() const;
  // Width and height of one cell; empty without an image.
  QSize cellSize() const;

  // Selected buttons are drawn as pressed (the tab buttons of the edit panel).
  void setSelected(bool selected);
  bool isSelected() const;

  // Opaque pixels of a cell in button coordinates; empty for an invalid cell or no image.
  QRegion cellRegion(int cell) const;
  // The cell that is shown now.
  State currentState() const;
  bool isHovered() const;

  void setToolTipText(const QString& text);
  QString toolTipText() const;

  // Caption drawn over the image (empty for every button of the application: the labels are
  // part of the images).
  void setTextColor(const QColor& color);
  QColor textColor() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  void clearImage();
  State computeState() const;
  // Applies the shape of the current state when it changed (or always when forced).
  void syncShape(bool force);

  QImage strip_;
  int cellWidth_ = 0;
  std::array<QRegion, kCellCount> regions_;
  bool hover_ = false;
  bool selected_ = false;
  State shownState_ = Normal;
  QColor textColor_{0, 0, 0};
};
