#include "telvane/skin/color_static.h"

#include <QEvent>
#include <QPainter>

CColorStatic::CColorStatic(QWidget* parent) : CColorStatic(QString(), parent) {}

CColorStatic::CColorStatic(const QString& text, QWidget* parent)
    : QLabel(text, parent),
      textColor_(palette().color(QPalette::ButtonText)),
      bkColor_(palette().color(QPalette::Button)) {
  applyColors();
}

void CColorStatic::setTextColor(const QColor& color) {
  textColor_ = color;
  applyColors();
}

QColor CColorStatic::textColor() const { return textColor_; }

void CColorStatic::setBkColor(const QColor& color) {
  bkColor_ = color;
  applyColors();
}

QColor CColorStatic::bkColor() const { return bkColor_; }

void CColorStatic::setTransparent(bool transparent) {
  transparent_ = transparent;
  applyColors();
}

bool CColorStatic::isTransparent() const { return transparent_; }

void CColorStatic::applyColors() {
  QPalette pal = palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(group, QPalette::WindowText, textColor_);
    pal.setColor(group, QPalette::Text, textColor_);
    pal.setColor(group, QPalette::Window, bkColor_);
  }
  setPalette(pal);
  // A transparent label must not be opaque to the compositor, otherwise the parent is not
  // repainted beneath it and the previous text would stay visible.
  setAutoFillBackground(false);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setAttribute(Qt::WA_NoSystemBackground, transparent_);
  update();
}

void CColorStatic::paintEvent(QPaintEvent* event) {
  if (!transparent_) {
    QPainter painter(this);
    painter.fillRect(rect(), bkColor_);
  }
  QLabel::paintEvent(event);
}

void CColorStatic::changeEvent(QEvent* event) {
  // A palette change from outside (style or theme switch) must not undo our colours.
  if (event->type() == QEvent::PaletteChange) {
    const QPalette& pal = palette();
    if (pal.color(QPalette::WindowText) != textColor_ || pal.color(QPalette::Window) != bkColor_) {
      applyColors();
    }
  }
  QLabel::changeEvent(event);
}
