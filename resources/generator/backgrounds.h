#pragma once

#include <QImage>
#include <QSize>

// Main window background: light page under a dark top band that doubles as the caption.
QImage mainBackground(QSize size, int bandHeight);
// Wait dialog background.
QImage waitBackground(QSize size);
