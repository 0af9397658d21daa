/*
 * Renders button skins as horizontal strips of four equal cells, one per state in the order
 * Normal, Hover, Pressed, Disabled, so a state's cell starts at its index times the cell width.
 * `buildStrip` gives each cell its own clip and origin and calls a per-style painter with a
 * cell-local rectangle. Each style (`primaryStrip`, `secondaryStrip`, `tabStrip`, `captionStrip`)
 * picks fill, edge and ink colours per state; all but the caption style then call `drawContent`,
 * which centres the glyph, label and optional badge as one group.
 */
#include "button_strips.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <functional>

#include "skin_palette.h"

namespace {

// The values are cell indices: `buildStrip` casts its loop counter to this type, so reordering
// them moves the states within the strip.
enum CellState { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };
constexpr int kCells = 4;

using CellPainter = std::function<void(QPainter&, const QRectF&, CellState)>;

// The strip is four cells wide: an 80×24 cell gives a 320×24 image.
QImage buildStrip(QSize cell, const CellPainter& paintCell) {
  QImage strip(cell.width() * kCells, cell.height(), QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  QPainter painter(&strip);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  for (int s = 0; s < kCells; ++s) {
    // Save and restore keep one cell's clip and translation out of the next, and the clip stops a
    // shadow or edge from bleeding into a neighbouring state.
    painter.save();
    const QRect area(s * cell.width(), 0, cell.width(), cell.height());
    painter.setClipRect(area);
    painter.translate(area.topLeft());
    paintCell(painter, QRectF(QPointF(0, 0), QSizeF(cell)), static_cast<CellState>(s));
    painter.restore();
  }
  painter.end();
  return strip.convertToFormat(QImage::Format_ARGB32);
}

QFont labelFont(qreal pixelSize, bool bold) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(static_cast<int>(pixelSize));
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  font.setHintingPreference(QFont::PreferFullHinting);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

// Label size follows cell height: up to 22 px gives 11, up to 28 gives 12, and anything taller
// gives 13.
qreal labelPixelSize(const QRectF& cell) {
  if (cell.height() <= 22) {
    return 11;
  }
  if (cell.height() <= 28) {
    return 12;
  }
  return 13;
}

// Glyph and label side by side, centred in the box; the text baseline sits on whole pixels so the
// hinted glyphs stay crisp.
void drawContent(QPainter& p, const QRectF& box, const ButtonSpec& button, const QColor& color, bool bold,
                 const QColor& badgeFill = QColor(), const QColor& badgeText = QColor()) {
  const QFont font = labelFont(labelPixelSize(box), bold);
  const QFontMetricsF metrics(font);
  // A glyph alone carries the whole meaning of the button, so it may be larger.
  const qreal glyphShare = button.label.isEmpty() ? 0.7 : 0.46;
  // With a label, a 24-pixel cell gives round(24 × 0.46) = 11; glyph alone, 24 × 0.7 = 16.8 is
  // capped at 16; no glyph gives 0.
  const qreal glyphSize = button.glyph == Glyph::None ? 0.0 : std::round(std::min(box.height() * glyphShare, 16.0));
  const qreal gap = (button.glyph != Glyph::None && !button.label.isEmpty()) ? 7.0 : 0.0;
  const qreal textWidth = button.label.isEmpty() ? 0.0 : metrics.horizontalAdvance(button.label);

  QFont badgeFont = labelFont(9, true);
  const QFontMetricsF badgeMetrics(badgeFont);
  // The badge gets 10 pixels of padding around its text, 5 on each side.
  const qreal badgeWidth = button.badge.isEmpty() ? 0.0 : badgeMetrics.horizontalAdvance(button.badge) + 10.0;
  const qreal badgeGap = button.badge.isEmpty() ? 0.0 : 6.0;

  const qreal total = glyphSize + gap + textWidth + badgeGap + badgeWidth;
  // `total` is the width of the whole group, so starting half of it left of the centre centres the
  // group; rounding puts it on a whole pixel.
  qreal x = std::round(box.center().x() - total / 2.0);
  if (glyphSize > 0) {
    const QRectF glyphBox(x, std::round(box.center().y() - glyphSize / 2.0), glyphSize, glyphSize);
    drawGlyph(p, button.glyph, glyphBox, color);
    x += glyphSize + gap;
  }
  if (!button.label.isEmpty()) {
    p.setFont(font);
    p.setPen(color);
    // Moving down by half of ascent minus descent centres the text's ink about the box centre:
    // ascent 12 and descent 3 in a 24-pixel box give 12 + 4.5, which rounds to 17.
    const qreal baseline = std::round(box.center().y() + (metrics.ascent() - metrics.descent()) / 2.0);
    p.drawText(QPointF(x, baseline), button.label);
    x += textWidth;
  }
  if (!button.badge.isEmpty()) {
    x += badgeGap;
    // The pill is 14 pixels tall with a radius of half that, so its ends are full semicircles.
    const qreal h = 14.0;
    const QRectF pill(x, std::round(box.center().y() - h / 2.0), badgeWidth, h);
    p.setPen(Qt::NoPen);
    p.setBrush(badgeFill);
    p.drawRoundedRect(pill, h / 2.0, h / 2.0);
    p.setFont(badgeFont);
    p.setPen(badgeText);
    p.drawText(pill, Qt::AlignCenter, button.badge);
  }
}

QLinearGradient vertical(const QRectF& r, const QColor& top, const QColor& bottom) {
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0.0, top);
  g.setColorAt(1.0, bottom);
  return g;
}

// Cells up to 22 pixels tall get a 4-pixel corner radius; taller ones get 5.
qreal radiusFor(const QRectF& cell) { return cell.height() <= 22 ? 4.0 : 5.0; }

}  // namespace

QImage primaryStrip(const ButtonSpec& button) {
  return buildStrip(button.cell, [&button](QPainter& p, const QRectF& cell, CellState state) {
    // One pixel at the bottom is kept for a soft shadow that lifts the button off the page.
    const QRectF body = cell.adjusted(0.5, 0.5, -0.5, -1.5);
    const qreal radius = radiusFor(cell);
    // The shadow is the body shape shifted down one pixel and painted first, only for Normal and
    // Hover, so Pressed and Disabled look flat.
    if (state == Normal || state == Hover) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(15, 23, 42, 38));
      p.drawRoundedRect(body.translated(0, 1.0), radius, radius);
    }
    QColor top, bottom, edge, ink = Qt::white;
    switch (state) {
      case Normal:
        top = palette::kAccentLight;
        bottom = palette::kAccent;
        edge = palette::kAccentDark;
        break;
      case Hover:
        // `lighter(110)` is a 10% brighter shade of the light accent.
        top = palette::kAccentLight.lighter(110);
        bottom = palette::kAccentLight;
        edge = palette::kAccent;
        break;
      case Pressed:
        top = palette::kAccentDeep;
        bottom = palette::kAccentDark;
        edge = palette::kAccentDeep;
        break;
      case Disabled:
        top = palette::kDisabledFill;
        bottom = palette::kDisabledFill;
        edge = palette::kDisabledEdge;
        ink = palette::kInkDisabled;
        break;
    }
    p.setPen(QPen(edge, 1.0));
    p.setBrush(vertical(body, top, bottom));
    p.drawRoundedRect(body, radius, radius);
    if (state == Normal || state == Hover) {
      // A faint inner highlight along the top edge.
      p.setPen(QPen(QColor(255, 255, 255, 60), 1.0));
      p.drawLine(QPointF(body.left() + radius, body.top() + 1.0), QPointF(body.right() - radius, body.top() + 1.0));
    }
    // Pressed content drops one pixel, as if the button had been pushed in.
    const QRectF content = state == Pressed ? body.translated(0, 1.0) : body;
    drawContent(p, content, button, ink, true);
  });
}

QImage secondaryStrip(const ButtonSpec& button) {
  return buildStrip(button.cell, [&button](QPainter& p, const QRectF& cell, CellState state) {
    const QRectF body = cell.adjusted(0.5, 0.5, -0.5, -1.5);
    const qreal radius = radiusFor(cell);
    if (state == Normal || state == Hover) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(15, 23, 42, 22));
      p.drawRoundedRect(body.translated(0, 1.0), radius, radius);
    }
    QColor fill, edge, ink;
    switch (state) {
      case Normal:
        fill = palette::kSurface;
        edge = palette::kSurfaceEdge;
        ink = palette::kInk;
        break;
      case Hover:
        fill = palette::kAccentWash;
        edge = palette::kAccent;
        ink = palette::kAccentDark;
        break;
      case Pressed:
        fill = palette::kAccentWashDeep;
        edge = palette::kAccentDark;
        ink = palette::kAccentDeep;
        break;
      case Disabled:
        fill = palette::kDisabledFill;
        edge = palette::kDisabledEdge;
        ink = palette::kInkDisabled;
        break;
    }
    p.setPen(QPen(edge, 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(body, radius, radius);
    const QRectF content = state == Pressed ? body.translated(0, 1.0) : body;
    drawContent(p, content, button, ink, false);
  });
}

QImage tabStrip(const ButtonSpec& button) {
  return buildStrip(button.cell, [&button](QPainter& p, const QRectF& cell, CellState state) {
    const qreal radius = 6.0;
    // Rounded top corners, square bottom: the tab stands on the panel below it.
    const QRectF body = cell.adjusted(0.5, 0.5, -0.5, 0.0);
    QPainterPath shape;
    shape.moveTo(body.left(), body.bottom());
    shape.lineTo(body.left(), body.top() + radius);
    // Each quadratic curve uses the square corner as its control point, which rounds the corner
    // over 6 pixels.
    shape.quadTo(body.left(), body.top(), body.left() + radius, body.top());
    shape.lineTo(body.right() - radius, body.top());
    shape.quadTo(body.right(), body.top(), body.right(), body.top() + radius);
    shape.lineTo(body.right(), body.bottom());
    shape.closeSubpath();

    QColor fill, edge, ink, badgeFill, badgeInk;
    bool bold = false;
    switch (state) {
      case Normal:
        fill = palette::kTabIdle;
        edge = palette::kTabIdle.darker(106);
        ink = palette::kInkSoft;
        badgeFill = palette::kInkMuted;
        badgeInk = Qt::white;
        break;
      case Hover:
        fill = palette::kTabHover;
        edge = palette::kTabHover.darker(108);
        ink = palette::kInk;
        badgeFill = palette::kInkSoft;
        badgeInk = Qt::white;
        break;
      // The Pressed cell serves as the open tab: panel-coloured, with bold accent ink.
      case Pressed:
        fill = palette::kSurface;
        edge = palette::kSurfaceEdge;
        ink = palette::kAccentDark;
        bold = true;
        badgeFill = palette::kAccent;
        badgeInk = Qt::white;
        break;
      case Disabled:
        fill = palette::kDisabledFill.lighter(103);
        edge = palette::kDisabledEdge;
        ink = palette::kInkDisabled;
        badgeFill = palette::kDisabledEdge;
        badgeInk = Qt::white;
        break;
    }
    p.setPen(QPen(edge, 1.0));
    p.setBrush(fill);
    p.drawPath(shape);
    if (state == Pressed) {
      // Accent bar marks the open tab.
      p.setPen(Qt::NoPen);
      p.setBrush(palette::kAccent);
      // The bar fills the bottom three rows, inset one pixel from each side.
      p.drawRect(QRectF(cell.left() + 1.0, cell.bottom() - 3.0, cell.width() - 2.0, 3.0));
    }
    // When pressed, the box loses 2 pixels at the bottom, so the content centre rises by one pixel
    // and sits clear of the bar.
    drawContent(p, body.adjusted(0, 0, 0, state == Pressed ? -2.0 : 0.0), button, ink, bold, badgeFill, badgeInk);
  });
}

QImage captionStrip(const ButtonSpec& button, bool danger) {
  return buildStrip(button.cell, [&button, danger](QPainter& p, const QRectF& cell, CellState state) {
    const qreal radius = 5.0;
    const QRectF body = cell.adjusted(2.0, 2.0, -2.0, -2.0);
    QColor fill, ink;
    switch (state) {
      case Normal:
        // Barely there, yet opaque enough that the whole button takes clicks, not just its glyph.
        fill = QColor(255, 255, 255, 3);
        ink = palette::kCaptionGlyph;
        break;
      case Hover:
        fill = danger ? palette::kDanger : QColor(255, 255, 255, 38);
        ink = Qt::white;
        break;
      case Pressed:
        fill = danger ? palette::kDangerDark : QColor(255, 255, 255, 64);
        ink = Qt::white;
        break;
      case Disabled:
        fill = QColor(255, 255, 255, 3);
        ink = QColor(0x5B, 0x67, 0x7A);
        break;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(body, radius, radius);
    const qreal g = 10.0;
    // A 10-pixel box on whole-pixel coordinates plus 0.5 keeps the 1.5-pixel strokes even on both
    // sides.
    const QRectF glyphBox(std::round(cell.center().x() - g / 2.0) + 0.5, std::round(cell.center().y() - g / 2.0) + 0.5,
                          g, g);
    QPen pen(ink, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Caption buttons draw only a cross for `Glyph::Close`; any other glyph becomes one horizontal
    // bar, and the label and badge are not drawn.
    if (button.glyph == Glyph::Close) {
      p.drawLine(glyphBox.topLeft(), glyphBox.bottomRight());
      p.drawLine(glyphBox.topRight(), glyphBox.bottomLeft());
    } else {
      // The bar's height is taken from the cell centre, rounded and moved to a pixel centre like
      // the box.
      const qreal y = std::round(cell.center().y()) + 0.5;
      p.drawLine(QPointF(glyphBox.left(), y), QPointF(glyphBox.right(), y));
    }
  });
}
