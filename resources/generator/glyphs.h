#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// Small line icons drawn into a square box; stroke width scales with the box.
enum class Glyph { None, Search, Edit, Upload, Folder, Swap, Close, Minimize, Stop };

void drawGlyph(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& color);
