/*
 * Paints the two window backgrounds as opaque RGB32 images at fixed pixel positions.
 * `mainBackground` fills the window colour, draws a vertical gradient band `bandHeight` tall with
 * an accent rule fading out along its bottom, places the mark from `appIcon` and the product texts
 * in the band, and adds a hairline frame along the sides and bottom below the band.
 * `waitBackground` draws a surface with a 48-pixel footer, a three-pixel accent stripe at the top,
 * two heading lines and a one-pixel frame.
 */
#include "backgrounds.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>

#include "app_icon.h"
#include "skin_palette.h"

namespace {

QFont uiFont(int pixelSize, bool bold) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(pixelSize);
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

}  // namespace

QImage mainBackground(QSize size, int bandHeight) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(palette::kWindow);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);

  const QRectF band(0, 0, size.width(), bandHeight);
  QLinearGradient bandFill(band.topLeft(), band.bottomLeft());
  bandFill.setColorAt(0.0, palette::kBandTop);
  bandFill.setColorAt(1.0, palette::kBandBottom);
  p.fillRect(band, bandFill);

  // An accent rule under the band, fading out to the right.
  QLinearGradient rule(QPointF(0, 0), QPointF(size.width() * 0.7, 0));
  rule.setColorAt(0.0, palette::kBandRule);
  QColor fade = palette::kBandRule;
  fade.setAlpha(0);
  rule.setColorAt(1.0, fade);
  // The rule covers the last two rows of the band.
  p.fillRect(QRectF(0, bandHeight - 2, size.width(), 2), rule);

  const int mark = 40;
  // Centres the 40-pixel mark in the band: a 60-pixel band gives a top of 10.
  const int markTop = (bandHeight - mark) / 2;
  p.drawImage(QPoint(20, markTop), appIcon(mark));

  p.setPen(Qt::white);
  p.setFont(uiFont(22, true));
  // Baselines are offsets from the mark's top, so the texts move with it; x 72 leaves 12 pixels
  // after the mark, which ends at 20 + 40.
  p.drawText(QPointF(72, markTop + 20), QStringLiteral("Telvane"));
  p.setPen(palette::kInkMuted);
  p.setFont(uiFont(12, false));
  p.drawText(QPointF(73, markTop + 37), QStringLiteral("Network video device setup"));

  // Hairline frame so the borderless window keeps an edge on light desktops.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(palette::kWindowEdge);
  // The side lines start at `bandHeight`, so the band itself has no frame, and there is no top
  // edge.
  p.drawLine(0, bandHeight, 0, size.height() - 1);
  p.drawLine(size.width() - 1, bandHeight, size.width() - 1, size.height() - 1);
  p.drawLine(0, size.height() - 1, size.width() - 1, size.height() - 1);
  p.end();
  return image;
}

QImage waitBackground(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(palette::kSurface);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);

  const int w = size.width();
  const int h = size.height();
  // The footer takes the bottom 48 pixels at any height.
  const int footerTop = h - 48;

  // Footer behind the Cancel button.
  p.fillRect(QRect(0, footerTop, w, h - footerTop), QColor(0xF4, 0xF6, 0xF9));
  p.fillRect(QRect(0, footerTop, w, 1), QColor(0xE4, 0xE8, 0xEE));
  // The accent stripe is drawn last among the fills, so it lies over the top three rows.
  p.fillRect(QRect(0, 0, w, 3), palette::kAccent);

  // The activity mark left of the heading is the dialog's own turning spinner, not a picture.

  p.setPen(palette::kInk);
  p.setFont(uiFont(14, true));
  p.drawText(QPointF(74, 38), QStringLiteral("Searching for devices"));
  p.setPen(palette::kInkSoft);
  p.setFont(uiFont(11, false));
  p.drawText(QPointF(74, 56), QStringLiteral("Scanning the local network..."));

  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(palette::kSurfaceEdge);
  p.setBrush(Qt::NoBrush);
  // A non-antialiased one-pixel rectangle of w-1 by h-1 covers exactly the outermost ring of
  // pixels.
  p.drawRect(QRect(0, 0, w - 1, h - 1));
  p.end();
  return image;
}
