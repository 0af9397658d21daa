#pragma once

#include <QRect>
#include <QString>

class QWidget;

// Windows sizes its dialog templates in dialog units, which depend on the template's font.
// These helpers turn a template's numbers into Qt logical pixels so that our windows keep the
// proportions their templates were designed with. Qt already scales logical pixels by the
// screen's device pixel ratio; we only add the ratio of the logical DPI to 96.
struct DialogFontUnits {
  double pixelsPerUnitX;  // at 96 dpi
  double pixelsPerUnitY;  // at 96 dpi
};

// Verdana 8: the main window and the upgrade panel.
inline constexpr DialogFontUnits kVerdana8Units{1.75, 1.625};
// "MS Shell Dlg" 8: the wait dialog.
inline constexpr DialogFontUnits kShellDlg8Units{1.5, 1.625};

// Logical DPI of the widget's screen (or the primary screen) divided by 96; 1.0 without a screen.
double dialogScale(const QWidget* reference = nullptr);

// One coordinate, rounded half away from zero like MulDiv.
int dluToPixelsX(int units, DialogFontUnits font = kVerdana8Units, const QWidget* reference = nullptr);
int dluToPixelsY(int units, DialogFontUnits font = kVerdana8Units, const QWidget* reference = nullptr);

// A template rectangle (x, y, width, height in dialog units). Edges are converted one by one,
// so neighbouring controls stay flush however the rounding falls.
QRect dluToPixels(int x, int y, int width, int height, DialogFontUnits font = kVerdana8Units,
                  const QWidget* reference = nullptr);
QSize dluSizeToPixels(int width, int height, DialogFontUnits font = kVerdana8Units, const QWidget* reference = nullptr);

// The directory the skin images are loaded from, ending with '/': "Skin/" beside the running
// executable when it exists, otherwise the installed data directory (<datadir>/telvane/Skin/).
QString skinDirectory();
// skinDirectory() followed by the file name.
QString skinPath(const QString& file);
