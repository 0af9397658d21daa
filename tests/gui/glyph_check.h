#pragma once
// Whether a font really draws a text's characters: a missing glyph is drawn as the same empty box
// (or as nothing) for every character, so characters that come out blank or alike are missing.
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <vector>

namespace guitest {

inline QImage renderCharacter(const QFont& base, char32_t ucs4) {
  QFont font = base;
  font.setPixelSize(32);
  QImage image(48, 48, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(image.rect(), Qt::AlignCenter, QString::fromUcs4(&ucs4, 1));
  return image;
}

// Empty when every character of `text` has a glyph of its own in `font` (its fallbacks
// included); otherwise a description of the first fault.
inline QString missingGlyphs(const QFont& font, const QString& text) {
  const QImage blank = [] {
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
  }();
  std::vector<QImage> drawn;
  for (char32_t ucs4 : text.toUcs4()) {
    if (!QFontMetrics(font).inFontUcs4(ucs4)) return QStringLiteral("no font has U+%1").arg(ucs4, 4, 16);
    const QImage image = renderCharacter(font, ucs4);
    if (image == blank) return QStringLiteral("U+%1 draws nothing").arg(ucs4, 4, 16);
    for (const QImage& other : drawn)
      if (other == image) return QStringLiteral("U+%1 draws as another character's box").arg(ucs4, 4, 16);
    drawn.push_back(image);
  }
  return {};
}

}  // namespace guitest
