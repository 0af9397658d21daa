/*
 * Checks that the skin images are read from a Skin folder beside the program and have the shapes
 * their controls need, that the bitmap and icon resources load at their dialog sizes, and that
 * dialog units convert to the expected pixels. Each button image is a strip of four equal cells
 * side by side, one per state. Every cell must have clear top corners and a solid middle, and no
 * two cells may be alike. CPngButton must size itself to one cell and take its hit region from the
 * cell's alpha. The dialog-unit rows hold only at 96 dpi and are skipped on any other screen.
 */
#include <QApplication>
#include <QDir>
#include <QTest>

#include "telvane/skin/dialog_units.h"
#include "telvane/skin/png_button.h"
#include "telvane/skin/skin_resources.h"

// QtTest runs each private slot as one test, and a slot named X_data supplies the rows that X
// reads with QFETCH.
class SkinImagesTest : public QObject {
  Q_OBJECT

 private slots:
  void skinDirectoryIsBesideTheProgram();
  void buttonStrips_data();
  void buttonStrips();
  void bitmapsAndIcon();
  void dialogUnits_data();
  void dialogUnits();
};

void SkinImagesTest::skinDirectoryIsBesideTheProgram() {
  const QString dir = skinDirectory();
  // The trailing separator lets skinPath just append a file name, which the last comparison
  // checks.
  QVERIFY(dir.endsWith(QLatin1Char('/')));
  // absolutePath drops the trailing separator and any redundant parts, so the two spellings of the
  // same folder compare equal.
  QCOMPARE(QDir(dir).absolutePath(),
           QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/Skin")).absolutePath());
  QCOMPARE(skinPath(QStringLiteral("search.png")), dir + QStringLiteral("search.png"));
}

void SkinImagesTest::buttonStrips_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QSize>("cell");
  // Each size is one cell; the file holds four, so "search" must be 448 by 34 pixels.
  QTest::newRow("search") << QStringLiteral("search.png") << QSize(112, 34);
  QTest::newRow("modify") << QStringLiteral("modify.png") << QSize(140, 34);
  QTest::newRow("tab modify") << QStringLiteral("Tip.png") << QSize(120, 34);
  QTest::newRow("tab upgrade") << QStringLiteral("Tip1.png") << QSize(120, 34);
  QTest::newRow("old modify tab") << QStringLiteral("modify_old.png") << QSize(120, 34);
  QTest::newRow("mode toggle") << QStringLiteral("new_old.png") << QSize(96, 30);
  QTest::newRow("close") << QStringLiteral("close.png") << QSize(46, 32);
  QTest::newRow("minimize") << QStringLiteral("minimize.png") << QSize(46, 32);
  QTest::newRow("cancel") << QStringLiteral("Cancel.png") << QSize(96, 28);
  QTest::newRow("upgrade") << QStringLiteral("Upgrade.png") << QSize(140, 22);
  QTest::newRow("browse") << QStringLiteral("Browse.png") << QSize(48, 19);
}

void SkinImagesTest::buttonStrips() {
  QFETCH(QString, file);
  QFETCH(QSize, cell);
  const QString path = skinPath(file);
  QImage strip(path);
  QVERIFY2(!strip.isNull(), qPrintable(path));
  QVERIFY(strip.hasAlphaChannel());
  QCOMPARE(strip.size(), QSize(cell.width() * 4, cell.height()));
  // One known 32-bit format with alpha, so qAlpha on pixel() reads the same however the PNG was
  // stored.
  strip = strip.convertToFormat(QImage::Format_ARGB32);

  QImage cells[4];
  for (int s = 0; s < 4; ++s) {
    // Cell s starts at s times the cell width; for "close" (46 wide), cell 3 starts at x = 138.
    cells[s] = strip.copy(s * cell.width(), 0, cell.width(), cell.height());
    // Rounded shapes: the corner pixel is clear, the middle is solid.
    QCOMPARE(qAlpha(cells[s].pixel(0, 0)), 0);
    QCOMPARE(qAlpha(cells[s].pixel(cell.width() - 1, 0)), 0);
    QVERIFY(qAlpha(cells[s].pixel(cell.width() / 2, cell.height() / 2)) > 0);
  }
  // Every state looks different from every other.
  for (int a = 0; a < 4; ++a) {
    // b starts after a, so each of the six pairs is compared once.
    for (int b = a + 1; b < 4; ++b) {
      QVERIFY2(cells[a] != cells[b], qPrintable(QStringLiteral("cells %1 and %2").arg(a).arg(b)));
    }
  }

  CPngButton button;
  QVERIFY(button.loadStrip(path));
  QCOMPARE(button.size(), cell);
  // The button's hit region follows the cell's alpha: the clear corner is outside it and the solid
  // centre inside.
  QVERIFY(!button.cellRegion(0).contains(QPoint(0, 0)));
  QVERIFY(button.cellRegion(0).contains(QPoint(cell.width() / 2, cell.height() / 2)));
}

void SkinImagesTest::bitmapsAndIcon() {
  const QImage main = loadBitmapResource(kMainBackgroundBitmapId);
  // 598 by 356 dialog units in the default list font; at 96 dpi that is 1047 by 579 pixels, as the
  // "main window" row below says.
  QCOMPARE(main.size(), dluSizeToPixels(598, 356));
  // Dark band over the top 78 pixels, the window colour below.
  QVERIFY(QColor(main.pixel(main.width() / 2, 5)).lightness() < 70);
  QVERIFY(QColor(main.pixel(main.width() / 2, 74)).lightness() < 70);
  QCOMPARE(QColor(main.pixel(main.width() / 2, 200)), QColor(0xF8, 0xF8, 0xF8));
  // Row 79 lies just below the band and row 74 just inside it, so the band ends exactly where the
  // test expects.
  QCOMPARE(QColor(main.pixel(main.width() / 2, 79)), QColor(0xF8, 0xF8, 0xF8));

  const QImage wait = loadBitmapResource(kWaitBackgroundBitmapId);
  // The wait dialog is measured in Shell Dlg 8 units, not the default font's, so the same numbers
  // would give a different size.
  QCOMPARE(wait.size(), dluSizeToPixels(181, 82, kShellDlg8Units));

  const QIcon icon = loadIconResource(kApplicationIconId);
  QVERIFY(!icon.isNull());
  QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
  QVERIFY(icon.availableSizes().contains(QSize(256, 256)));
  // An unknown resource id gives a null image rather than a failure.
  QVERIFY(loadBitmapResource(12345).isNull());
}

void SkinImagesTest::dialogUnits_data() {
  QTest::addColumn<QRect>("units");
  QTest::addColumn<bool>("shellFont");
  QTest::addColumn<QRect>("pixels");
  QTest::newRow("main window") << QRect(0, 0, 598, 356) << false << QRect(0, 0, 1047, 579);
  QTest::newRow("upgrade button") << QRect(0, 225, 80, 14) << false << QRect(0, 366, 140, 22);
  QTest::newRow("browse button") << QRect(113, 17, 28, 12) << false << QRect(198, 28, 49, 19);
  QTest::newRow("progress bar") << QRect(41, 46, 101, 12) << false << QRect(72, 75, 177, 19);
  QTest::newRow("wait dialog") << QRect(0, 0, 181, 82) << true << QRect(0, 0, 272, 133);
}

void SkinImagesTest::dialogUnits() {
  QFETCH(QRect, units);
  QFETCH(bool, shellFont);
  QFETCH(QRect, pixels);
  // dialogScale is 1.0 only on a 96 dpi screen; anywhere else every pixel value scales and the
  // fixed rows below would not hold.
  if (qAbs(dialogScale() - 1.0) > 1e-9) {
    QSKIP("the screen is not at 96 dpi");
  }
  const DialogFontUnits font = shellFont ? kShellDlg8Units : kVerdana8Units;
  QCOMPARE(dluToPixels(units.x(), units.y(), units.width(), units.height(), font), pixels);
}

QTEST_MAIN(SkinImagesTest)
#include "skin_images_test.moc"
