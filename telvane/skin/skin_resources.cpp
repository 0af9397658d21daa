#include "telvane/skin/skin_resources.h"

#include <QFile>

// The bitmaps live in a static library, whose resource initialiser the linker would drop unless
// something refers to it. (Q_INIT_RESOURCE declares a global function: it must not be used inside
// a namespace.)
static void initBitmapResources() { Q_INIT_RESOURCE(telvane_bitmaps); }

static void ensureResources() {
  static const bool once = [] {
    initBitmapResources();
    return true;
  }();
  (void)once;
}

QString bitmapResourcePath(int id) { return QStringLiteral(":/bitmap/%1").arg(id); }

QString iconResourcePath(int id) { return QStringLiteral(":/icon/%1").arg(id); }

QImage loadBitmapResource(int id) {
  ensureResources();
  return QImage(bitmapResourcePath(id));
}

QIcon loadIconResource(int id) {
  ensureResources();
  QIcon icon;
  // The icon resource holds its largest image as ":/icon/<id>" and the small renderings as
  // ":/icon/<id>-<size>".
  const QString base = iconResourcePath(id);
  if (QFile::exists(base)) {
    icon.addFile(base);
  }
  for (const int size : {16, 24, 32, 48, 64, 128}) {
    const QString path = base + QStringLiteral("-%1").arg(size);
    if (QFile::exists(path)) {
      icon.addFile(path, QSize(size, size));
    }
  }
  return icon;
}
