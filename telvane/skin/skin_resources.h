#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

// Bitmap and icon resources keep their numeric IDs as their names inside the Qt resource:
// bitmap 166 is ":/bitmap/166", icon 153 is ":/icon/153".
inline constexpr int kMainBackgroundBitmapId = 166;
inline constexpr int kWaitBackgroundBitmapId = 170;
inline constexpr int kApplicationIconId = 153;

QString bitmapResourcePath(int id);
QString iconResourcePath(int id);

// A null image when the resource does not exist.
QImage loadBitmapResource(int id);
// The application icon at every size the resource carries; a null icon when it does not exist.
QIcon loadIconResource(int id);
