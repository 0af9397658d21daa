/*
 * Holds one image and paints it unscaled at the top-left corner; every change goes through
 * setPicture, which asks the layout to re-read the size hint (the image's size, or zero) and
 * repaints.
 */
#include "telvane/skin/picture_ex.h"

#include <QPainter>

CPictureEx::CPictureEx(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_NoSystemBackground, true); }

void CPictureEx::setPicture(const QImage& picture) {
  picture_ = picture;
  updateGeometry();
  update();
}

bool CPictureEx::loadPicture(const QString& path) {
  QImage image;
  // A failed load leaves the current picture as it was.
  if (!image.load(path)) {
    return false;
  }
  setPicture(image);
  return true;
}

void CPictureEx::clearPicture() { setPicture(QImage()); }

bool CPictureEx::hasPicture() const { return !picture_.isNull(); }

QImage CPictureEx::picture() const { return picture_; }

QSize CPictureEx::sizeHint() const { return picture_.isNull() ? QSize(0, 0) : picture_.size(); }

void CPictureEx::paintEvent(QPaintEvent* /*event*/) {
  if (picture_.isNull()) {
    return;
  }
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), picture_);
}
