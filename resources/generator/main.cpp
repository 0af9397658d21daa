// Draws the application's skin: the four-cell button strips into the skin directory, and the
// background bitmaps and the icon for the resource file.
//
//   telvane-skin-generator <skin-dir> <bitmap-dir>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "app_icon.h"
#include "backgrounds.h"
#include "button_strips.h"

namespace {

// Main window template: 598 x 356 dialog units of Verdana 8 (1.75 x 1.625 px per unit).
constexpr QSize kMainWindow{1047, 579};
constexpr int kCaptionBand = 78;
// Wait dialog template: 181 x 82 dialog units of MS Shell Dlg 8 (1.5 x 1.625 px per unit).
constexpr QSize kWaitDialog{272, 133};

bool save(const QImage& image, const QDir& dir, const QString& name) {
  const QString path = dir.filePath(name);
  if (image.isNull() || !image.save(path, "PNG")) {
    std::fprintf(stderr, "telvane-skin-generator: cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Text needs a font database, which needs a platform; none has to be on screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: telvane-skin-generator <skin-dir> <bitmap-dir>\n");
    return 2;
  }
  const QDir skin(QString::fromLocal8Bit(argv[1]));
  const QDir bitmaps(QString::fromLocal8Bit(argv[2]));
  if (!QDir().mkpath(skin.path()) || !QDir().mkpath(bitmaps.path())) {
    std::fprintf(stderr, "telvane-skin-generator: cannot create the output directories\n");
    return 1;
  }

  bool ok = true;
  // Main window.
  ok &=
      save(primaryStrip({{112, 34}, QStringLiteral("Search"), Glyph::Search, {}}), skin, QStringLiteral("search.png"));
  ok &=
      save(primaryStrip({{140, 34}, QStringLiteral("Modify IP"), Glyph::Edit, {}}), skin, QStringLiteral("modify.png"));
  ok &= save(tabStrip({{120, 34}, QStringLiteral("Modify"), Glyph::None, {}}), skin, QStringLiteral("Tip.png"));
  ok &= save(tabStrip({{120, 34}, QStringLiteral("Upgrade"), Glyph::None, {}}), skin, QStringLiteral("Tip1.png"));
  ok &= save(tabStrip({{120, 34}, QStringLiteral("Modify"), Glyph::None, QStringLiteral("OLD")}), skin,
             QStringLiteral("modify_old.png"));
  ok &= save(secondaryStrip({{96, 30}, QStringLiteral("Mode"), Glyph::Swap, {}}), skin, QStringLiteral("new_old.png"));
  ok &= save(captionStrip({{46, 32}, {}, Glyph::Close, {}}, true), skin, QStringLiteral("close.png"));
  ok &= save(captionStrip({{46, 32}, {}, Glyph::Minimize, {}}, false), skin, QStringLiteral("minimize.png"));
  // Wait dialog.
  ok &= save(secondaryStrip({{96, 28}, QStringLiteral("Cancel"), Glyph::None, {}}), skin, QStringLiteral("Cancel.png"));
  // Upgrade panel: sized to its template rectangles (80 x 14 and 28 x 12 dialog units).
  ok &= save(primaryStrip({{140, 22}, QStringLiteral("Upgrade"), Glyph::Upload, {}}), skin,
             QStringLiteral("Upgrade.png"));
  ok &= save(secondaryStrip({{48, 19}, {}, Glyph::Folder, {}}), skin, QStringLiteral("Browse.png"));

  ok &= save(mainBackground(kMainWindow, kCaptionBand), bitmaps, QStringLiteral("bitmap_166.png"));
  ok &= save(waitBackground(kWaitDialog), bitmaps, QStringLiteral("bitmap_170.png"));
  ok &= save(appIcon(256), bitmaps, QStringLiteral("icon_153.png"));
  for (const int size : {16, 32, 48}) {
    ok &= save(appIcon(size), bitmaps, QStringLiteral("icon_153-%1.png").arg(size));
  }
  return ok ? 0 : 1;
}
