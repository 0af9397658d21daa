#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include "glyphs.h"

// Four-cell button strips, left to right: normal, hover, pressed (or selected), disabled.
// Every style leaves its corners fully transparent so the button's shape follows its outline.

struct ButtonSpec {
  QSize cell;
  QString label;
  Glyph glyph = Glyph::None;
  QString badge;  // small pill after the label (tabs only)
};

// Filled accent button for the main commands.
QImage primaryStrip(const ButtonSpec& button);
// White outlined button for secondary commands.
QImage secondaryStrip(const ButtonSpec& button);
// Panel tab: the pressed cell is the selected tab.
QImage tabStrip(const ButtonSpec& button);
// Caption button on the dark top band; danger turns red under the mouse (close).
QImage captionStrip(const ButtonSpec& button, bool danger);
