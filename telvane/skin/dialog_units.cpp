/*
 * Converts dialog-unit numbers to logical pixels by multiplying them by the font's pixels per unit
 * and the screen's logical DPI over 96, then rounding. It also finds the directory the skin images
 * are loaded from.
 */
#include "telvane/skin/dialog_units.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

#ifndef TELVANE_SKIN_INSTALL_DIR
#define TELVANE_SKIN_INSTALL_DIR "/usr/local/share/telvane/Skin"
#endif

namespace {

constexpr double kReferenceDpi = 96.0;

// std::lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int roundHalfAway(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

double dialogScale(const QWidget* reference) {
  const QScreen* screen = nullptr;
  if (reference != nullptr) {
    screen = reference->screen();
  }
  // The primary screen is asked only when a QGuiApplication exists; otherwise the scale stays 1.0.
  if (screen == nullptr && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    screen = QGuiApplication::primaryScreen();
  }
  if (screen == nullptr) {
    return 1.0;
  }
  const double dpi = screen->logicalDotsPerInchX();
  // Written as !(dpi > 0.0) so that zero, negative values and NaN all fall back to 1.0.
  if (!(dpi > 0.0)) {
    return 1.0;
  }
  return dpi / kReferenceDpi;
}

int dluToPixelsX(int units, DialogFontUnits font, const QWidget* reference) {
  // For example, 10 units with kVerdana8Units at 120 dpi give 10 × 1.75 × 1.25 = 21.875, which
  // becomes 22.
  return roundHalfAway(units * font.pixelsPerUnitX * dialogScale(reference));
}

int dluToPixelsY(int units, DialogFontUnits font, const QWidget* reference) {
  return roundHalfAway(units * font.pixelsPerUnitY * dialogScale(reference));
}

QRect dluToPixels(int x, int y, int width, int height, DialogFontUnits font, const QWidget* reference) {
  const int left = dluToPixelsX(x, font, reference);
  const int top = dluToPixelsY(y, font, reference);
  const int right = dluToPixelsX(x + width, font, reference);
  const int bottom = dluToPixelsY(y + height, font, reference);
  // Width and height come from the rounded edges, not from rounded sizes: x=3 and width 3 at 1.75
  // give left 5 and right 11, so the width is 6, where round(5.25) would give 5. A control
  // starting at x=6 then begins exactly at 11.
  return QRect(left, top, right - left, bottom - top);
}

QSize dluSizeToPixels(int width, int height, DialogFontUnits font, const QWidget* reference) {
  return QSize(dluToPixelsX(width, font, reference), dluToPixelsY(height, font, reference));
}

QString skinDirectory() {
  // The executable's real location, not the current directory nor argv[0]: the program may be
  // started through a link or from anywhere.
  const QFileInfo exe(QStringLiteral("/proc/self/exe"));
  // On Linux /proc/self/exe is a link to the running executable; where it cannot be read, the
  // target is empty and the installed directory is used.
  const QString target = exe.symLinkTarget();
  if (!target.isEmpty()) {
    const QDir beside(QFileInfo(target).absolutePath() + QStringLiteral("/Skin"));
    if (beside.exists()) {
      return beside.absolutePath() + QLatin1Char('/');
    }
  }
  // The install directory can be set at build time through TELVANE_SKIN_INSTALL_DIR.
  return QDir(QStringLiteral(TELVANE_SKIN_INSTALL_DIR)).absolutePath() + QLatin1Char('/');
}

// No separator is added, because skinDirectory already ends with '/'.
QString skinPath(const QString& file) { return skinDirectory() + file; }
