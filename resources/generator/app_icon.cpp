/*
 * Paints the application mark at the exact pixel size requested. The mark is a rounded tile with a
 * diagonal accent gradient, a white lens disc, a radial-gradient iris, a small glint, and, at 32
 * px and above, two network arcs. Every coordinate is a fraction of `size`: at 64 px the tile is
 * inset 2.56 px and the lens radius is 19.2 px. The image is painted premultiplied and returned as
 * plain ARGB32.
 */
#include "app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "skin_palette.h"

QImage appIcon(int size) {
  QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing, true);
  const qreal s = size;

  const QRectF tile(s * 0.04, s * 0.04, s * 0.92, s * 0.92);
  QLinearGradient tileFill(tile.topLeft(), tile.bottomRight());
  tileFill.setColorAt(0.0, palette::kAccentLight);
  tileFill.setColorAt(1.0, palette::kAccentDeep);
  p.setPen(Qt::NoPen);
  p.setBrush(tileFill);
  p.drawRoundedRect(tile, s * 0.22, s * 0.22);

  // The lens sits a little below the middle of the tile (0.52 of the height).
  const QPointF centre(s * 0.5, s * 0.52);
  // Lens body.
  p.setBrush(Qt::white);
  p.drawEllipse(centre, s * 0.30, s * 0.30);
  // Iris.
  QRadialGradient iris(centre, s * 0.19, QPointF(centre.x() - s * 0.05, centre.y() - s * 0.05));
  iris.setColorAt(0.0, QColor(0x3A, 0x4A, 0x63));
  iris.setColorAt(1.0, palette::kBandBottom);
  p.setBrush(iris);
  p.drawEllipse(centre, s * 0.19, s * 0.19);
  // Glint.
  p.setBrush(QColor(255, 255, 255, 210));
  p.drawEllipse(QPointF(centre.x() - s * 0.07, centre.y() - s * 0.07), s * 0.045, s * 0.045);
  // Waves from the lens: the device is on the network.
  if (size >= 32) {
    QPen arc(Qt::white, s * 0.04);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    p.setBrush(Qt::NoBrush);
    for (const qreal r : {s * 0.365, s * 0.425}) {
      // Qt arc angles are in sixteenths of a degree, counted anticlockwise from three o'clock:
      // each arc runs from 25° to 65°, at the lens's upper right.
      p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 25 * 16, 40 * 16);
    }
  }
  p.end();
  return icon.convertToFormat(QImage::Format_ARGB32);
}
