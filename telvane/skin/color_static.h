#pragma once

#include <QColor>
#include <QLabel>

// A static text with its own text colour and, unless transparent, its own background colour.
// Transparent (the default) lets the parent's background show through; changing the text or
// font then repaints the parent under the label so no trace of the old text remains.
class CColorStatic : public QLabel {
  Q_OBJECT

 public:
  explicit CColorStatic(QWidget* parent = nullptr);
  explicit CColorStatic(const QString& text, QWidget* parent = nullptr);

  // Initially the palette's button-text colour.
  void setTextColor(const QColor& color);
  QColor textColor() const;

  // Initially the palette's button colour; used only when not transparent.
  void setBkColor(const QColor& color);
  QColor bkColor() const;

  void setTransparent(bool transparent);
  bool isTransparent() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void applyColors();

  QColor textColor_;
  QColor bkColor_;
  bool transparent_ = true;
};
