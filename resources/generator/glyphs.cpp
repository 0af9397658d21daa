/*
 * Draws the small line icons used on the skin's buttons. drawGlyph sets up an antialiased,
 * round-capped pen with no brush, derives the stroke width from the box, and hands off to one
 * routine per glyph. Each routine places its strokes at fixed fractions of the box and relies on
 * the pen already being set. Most routines measure vertical offsets with the box width as well, so
 * they assume a square box. The painter's own state is saved and restored around the drawing.
 */
#include "glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

// Round caps and joins give the short, thin strokes rounded ends and corners instead of square
// ones.
QPen strokePen(const QColor& color, qreal width) {
  QPen pen(color, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

void drawSearch(QPainter& p, const QRectF& b, qreal w) {
  // The ring's radius is 0.31 of the width, centred at 42% across and down. d = r·0.7071 is the
  // 45° point on the ring, so the handle leaves the ring's lower right. Its start is pushed out by
  // 0.3 of the stroke, and its far end is pulled in by 0.6 of the stroke to keep the round cap
  // inside the box. For a 20 px box, r = 6.2 and d ≈ 4.38.
  const qreal r = b.width() * 0.31;
  const QPointF c(b.left() + b.width() * 0.42, b.top() + b.height() * 0.42);
  p.drawEllipse(c, r, r);
  const qreal d = r * 0.7071;
  p.drawLine(QPointF(c.x() + d + w * 0.3, c.y() + d + w * 0.3), QPointF(b.right() - w * 0.6, b.bottom() - w * 0.6));
}

void drawEdit(QPainter& p, const QRectF& b, qreal w) {
  // A pencil over a base line.
  const qreal s = b.width();
  // The pencil is a closed five-point outline: the body runs from lower left to upper right, and
  // its point is at (0.14, 0.88).
  QPainterPath pencil;
  pencil.moveTo(b.left() + s * 0.18, b.top() + s * 0.70);
  pencil.lineTo(b.left() + s * 0.62, b.top() + s * 0.26);
  pencil.lineTo(b.left() + s * 0.76, b.top() + s * 0.40);
  pencil.lineTo(b.left() + s * 0.32, b.top() + s * 0.84);
  pencil.lineTo(b.left() + s * 0.14, b.top() + s * 0.88);
  pencil.closeSubpath();
  p.drawPath(pencil);
  // A second stroke crosses the body near its upper end.
  p.drawLine(QPointF(b.left() + s * 0.54, b.top() + s * 0.34), QPointF(b.left() + s * 0.68, b.top() + s * 0.48));
  Q_UNUSED(w);
}

void drawUpload(QPainter& p, const QRectF& b, qreal /*w*/) {
  const qreal s = b.width();
  const qreal cx = b.center().x();
  // The shaft spans 0.12 to 0.66 of the height. Both head strokes meet at 0.10, slightly above the
  // shaft's top.
  p.drawLine(QPointF(cx, b.top() + s * 0.12), QPointF(cx, b.top() + s * 0.66));
  p.drawLine(QPointF(cx - s * 0.24, b.top() + s * 0.34), QPointF(cx, b.top() + s * 0.10));
  p.drawLine(QPointF(cx + s * 0.24, b.top() + s * 0.34), QPointF(cx, b.top() + s * 0.10));
  // The tray path is never closed, so drawPath strokes only three sides and leaves the top open.
  QPainterPath tray;
  tray.moveTo(b.left() + s * 0.12, b.top() + s * 0.62);
  tray.lineTo(b.left() + s * 0.12, b.top() + s * 0.88);
  tray.lineTo(b.right() - s * 0.12, b.top() + s * 0.88);
  tray.lineTo(b.right() - s * 0.12, b.top() + s * 0.62);
  p.drawPath(tray);
}

void drawFolder(QPainter& p, const QRectF& b, qreal /*w*/) {
  const qreal s = b.width();
  QPainterPath folder;
  folder.moveTo(b.left() + s * 0.08, b.top() + s * 0.24);
  folder.lineTo(b.left() + s * 0.38, b.top() + s * 0.24);
  folder.lineTo(b.left() + s * 0.48, b.top() + s * 0.34);
  folder.lineTo(b.right() - s * 0.08, b.top() + s * 0.34);
  folder.lineTo(b.right() - s * 0.08, b.bottom() - s * 0.16);
  folder.lineTo(b.left() + s * 0.08, b.bottom() - s * 0.16);
  folder.closeSubpath();
  p.drawPath(folder);
}

void drawSwap(QPainter& p, const QRectF& b, qreal /*w*/) {
  const qreal s = b.width();
  const qreal l = b.left() + s * 0.12;
  const qreal r = b.right() - s * 0.12;
  const qreal y1 = b.top() + s * 0.32;
  const qreal y2 = b.top() + s * 0.70;
  // One head length, 0.17 of the width, serves both legs of both arrows. The upper arrow points
  // right and the lower one points left.
  const qreal head = s * 0.17;
  p.drawLine(QPointF(l, y1), QPointF(r, y1));
  p.drawLine(QPointF(r - head, y1 - head), QPointF(r, y1));
  p.drawLine(QPointF(r - head, y1 + head), QPointF(r, y1));
  p.drawLine(QPointF(l, y2), QPointF(r, y2));
  p.drawLine(QPointF(l + head, y2 - head), QPointF(l, y2));
  p.drawLine(QPointF(l + head, y2 + head), QPointF(l, y2));
}

void drawClose(QPainter& p, const QRectF& b, qreal /*w*/) {
  // The diagonals run corner to corner, so the cross fills the whole box.
  p.drawLine(b.topLeft(), b.bottomRight());
  p.drawLine(b.topRight(), b.bottomLeft());
}

void drawMinimize(QPainter& p, const QRectF& b, qreal /*w*/) {
  const qreal y = b.center().y();
  p.drawLine(QPointF(b.left(), y), QPointF(b.right(), y));
}

void drawStop(QPainter& p, const QRectF& b, qreal /*w*/) {
  const qreal s = b.width();
  // The ring is inset by 10% on every side and the inner cross by 34%.
  p.drawEllipse(b.adjusted(s * 0.1, s * 0.1, -s * 0.1, -s * 0.1));
  const QRectF inner = b.adjusted(s * 0.34, s * 0.34, -s * 0.34, -s * 0.34);
  p.drawLine(inner.topLeft(), inner.bottomRight());
  p.drawLine(inner.topRight(), inner.bottomLeft());
}

}  // namespace

void drawGlyph(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& color) {
  // Returns before touching the painter, so None leaves its state untouched.
  if (glyph == Glyph::None) {
    return;
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  // The stroke is a tenth of the box width but never thinner than 1.3 px. A 16 px box gets 1.6 and
  // a 10 px box gets 1.3.
  const qreal width = std::max<qreal>(1.3, box.width() / 10.0);
  painter.setPen(strokePen(color, width));
  painter.setBrush(Qt::NoBrush);
  switch (glyph) {
    case Glyph::Search:
      drawSearch(painter, box, width);
      break;
    case Glyph::Edit:
      drawEdit(painter, box, width);
      break;
    case Glyph::Upload:
      drawUpload(painter, box, width);
      break;
    case Glyph::Folder:
      drawFolder(painter, box, width);
      break;
    case Glyph::Swap:
      drawSwap(painter, box, width);
      break;
    case Glyph::Close:
      drawClose(painter, box, width);
      break;
    case Glyph::Minimize:
      drawMinimize(painter, box, width);
      break;
    case Glyph::Stop:
      drawStop(painter, box, width);
      break;
    // Listing None keeps every enumerator handled inside the switch.
    case Glyph::None:
      break;
  }
  painter.restore();
}
