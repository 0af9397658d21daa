/*
 * Qt Test cases for CGradientProgressCtrl. Each sets a range, position, colours and the percent
 * flag, then checks the derived values fillWidth, percentText and bandCount and the pixels that
 * renderToImage produces at 200×20. The filled width shows colour bands that run from the start
 * colour towards the end colour, the rest shows bkColor, and the percentage is drawn near the
 * centre. At or beyond the bounds the whole surface is the palette's Button colour instead. The
 * last case requires on-screen painting and the offscreen render to give identical pixels.
 */
#include "telvane/upgrade/gui/gradient_progress_ctrl.h"

#include <QApplication>
#include <QSet>
#include <QTest>

namespace {

// With a width of 200, 50% fills exactly 100 px and 99% fills 198 px.
constexpr QSize kBar{200, 20};

// Pixels that belong to neither the gradient nor the background: the percentage text.
bool isTextPixel(QRgb pixel) { return qRed(pixel) < 90 && qGreen(pixel) < 90 && qBlue(pixel) < 90; }

// Counts dark pixels over the whole image, so 0 means no text was drawn. In the green-to-blue
// gradient green + blue = 255, so one channel is always at least 128 and no gradient pixel is
// counted.
int textPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      count += isTextPixel(image.pixel(x, y)) ? 1 : 0;
    }
  }
  return count;
}

// Requires an exact match for every pixel, so a single pixel of text or gradient fails it.
bool allPixelsAre(const QImage& image, const QColor& colour) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != colour.rgb()) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// QTEST_MAIN runs the private slots in order, and each _data slot supplies the rows for the slot
// of the same name.
class GradientProgressCtrlTest : public QObject {
  Q_OBJECT

 private slots:
  void startsWithTheDocumentedFields();
  void plainSurfaceAtOrBeyondTheBounds_data();
  void plainSurfaceAtOrBeyondTheBounds();
  void halfwayRevealsHalfTheGradient();
  void ninetyNineRevealsAlmostAll();
  void idleLookHasFifteenGreyBands();
  void percentTextRounding_data();
  void percentTextRounding();
  void degenerateRangesPaintSafely_data();
  void degenerateRangesPaintSafely();
  void equalColoursShowTheBackground();
  void screenPaintMatchesTheOffscreenRender();
};

// The defaults fit bandCount being the largest per-channel difference between the start and end
// colours: 255 here, 15 for white to 240 grey below, and 0 for equal colours.
void GradientProgressCtrlTest::startsWithTheDocumentedFields() {
  CGradientProgressCtrl bar;
  QCOMPARE(bar.lower(), 0);
  QCOMPARE(bar.upper(), 100);
  QCOMPARE(bar.pos(), 0);
  QCOMPARE(bar.startColor(), QColor(0, 255, 0));
  QCOMPARE(bar.endColor(), QColor(0, 0, 255));
  QCOMPARE(bar.textColor(), QColor(0, 0, 0));
  QCOMPARE(bar.bkColor(), bar.palette().color(QPalette::Button));
  QVERIFY(!bar.isShowingPercent());
  QCOMPARE(bar.bandCount(), 255);
}

void GradientProgressCtrlTest::plainSurfaceAtOrBeyondTheBounds_data() {
  QTest::addColumn<int>("lower");
  QTest::addColumn<int>("position");
  QTest::addColumn<int>("upper");
  QTest::newRow("start") << 0 << 0 << 100;
  QTest::newRow("final value") << 0 << 100 << 100;
  QTest::newRow("past the end") << 0 << 125 << 100;
  QTest::newRow("below the start") << 0 << -3 << 100;
  QTest::newRow("at a raised lower bound") << 20 << 20 << 100;
}

// pos() keeps positions outside the range (125, -3) as given. Even so the fill is 0 and there is
// no text, and the plain surface ignores the bkColor set above.
void GradientProgressCtrlTest::plainSurfaceAtOrBeyondTheBounds() {
  QFETCH(int, lower);
  QFETCH(int, position);
  QFETCH(int, upper);
  CGradientProgressCtrl bar;
  bar.setBkColor(QColor(10, 20, 30));  // must not be used for the plain surface
  bar.setShowPercent(true);
  bar.setRange(lower, upper);
  bar.setPos(position);
  QCOMPARE(bar.pos(), position);
  QVERIFY(bar.percentText().isEmpty());
  QCOMPARE(bar.fillWidth(kBar.width()), 0);
  QVERIFY(allPixelsAre(bar.renderToImage(kBar), bar.palette().color(QPalette::Button)));
}

void GradientProgressCtrlTest::halfwayRevealsHalfTheGradient() {
  CGradientProgressCtrl bar;
  const QColor background(250, 240, 200);
  bar.setBkColor(background);
  bar.setShowPercent(true);
  bar.setPos(50);
  QCOMPARE(bar.fillWidth(kBar.width()), 100);
  QCOMPARE(bar.percentText(), QStringLiteral("50%"));
  const QImage image = bar.renderToImage(kBar);

  // Bands are 200/255 px wide, so the first one (pure green) is less than a pixel wide and
  // covers no pixel; the first band ending past pixel 100 is the last one drawn, ending at 101.
  for (int y : {0, kBar.height() - 1}) {
    QCOMPARE(QColor(image.pixel(0, y)), QColor(0, 254, 1));
    int previousGreen = 256;
    for (int x = 0; x <= 100; ++x) {
      const QColor c(image.pixel(x, y));
      QCOMPARE(c.red(), 0);
      QCOMPARE(c.green() + c.blue(), 255);  // green to blue, one step per band
      QVERIFY(c.green() < previousGreen || c.green() == previousGreen);
      previousGreen = c.green();
    }
    // Band i starts at trunc(i * 200 / 255): pixel 100 lies in band 127 or 128.
    QVERIFY(QColor(image.pixel(100, y)).blue() >= 127 && QColor(image.pixel(100, y)).blue() <= 128);
    // Pixels 101 to 199 lie past the filled width and keep the background.
    for (int x = 101; x < kBar.width(); ++x) {
      QCOMPARE(QColor(image.pixel(x, y)), background);
    }
  }
  // Centred text, drawn over the gradient and the background near the middle.
  QVERIFY(textPixels(image) > 20);
  // The text is centred, so the leftmost 60 columns hold none of it.
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < 60; ++x) {
      QVERIFY(!isTextPixel(image.pixel(x, y)));
    }
  }

  // Turning the percentage off removes every dark pixel from the render.
  bar.setShowPercent(false);
  QVERIFY(bar.percentText().isEmpty());
  QCOMPARE(textPixels(bar.renderToImage(kBar)), 0);
}

void GradientProgressCtrlTest::ninetyNineRevealsAlmostAll() {
  CGradientProgressCtrl bar;
  const QColor background(250, 240, 200);
  bar.setBkColor(background);
  bar.setPos(99);
  QCOMPARE(bar.fillWidth(kBar.width()), 198);
  const QImage image = bar.renderToImage(kBar);
  for (int x = 0; x <= 198; ++x) {
    const QColor c(image.pixel(x, 0));
    QCOMPARE(c.green() + c.blue(), 255);
  }
  QCOMPARE(QColor(image.pixel(199, 0)), background);
  // The percentage is off by default, so no text is drawn.
  QCOMPARE(textPixels(image), 0);
}

void GradientProgressCtrlTest::idleLookHasFifteenGreyBands() {
  CGradientProgressCtrl bar;
  bar.setShowPercent(false);
  bar.setStartColor(QColor(255, 255, 255));
  bar.setEndColor(QColor(240, 240, 240));
  bar.setRange(0, 100);
  bar.setPos(99);
  QCOMPARE(bar.bandCount(), 15);

  // The upgrade panel's bar: 101 dialog units of Verdana 8.
  const QSize size(177, 20);
  const QImage image = bar.renderToImage(size);
  QSet<QRgb> greys;
  for (int x = 0; x < size.width(); ++x) {
    const QColor c(image.pixel(x, size.height() / 2));
    QCOMPARE(c.red(), c.green());
    QCOMPARE(c.green(), c.blue());
    greys.insert(c.rgb());
  }
  // Fifteen distinct greys run from 255 down to 241. The end colour, 240, is never painted.
  QCOMPARE(greys.size(), 15);
  QVERIFY(greys.contains(qRgb(255, 255, 255)));
  QVERIFY(greys.contains(qRgb(241, 241, 241)));
  QVERIFY(!greys.contains(qRgb(240, 240, 240)));
  QCOMPARE(textPixels(image), 0);
}

// 1/3 = 33.3 gives 33%, and 2/3 = 66.7 gives 67%. 1/200 = 0.5 gives 1%, so halves round up.
// 999/1000 = 99.9 gives 100%, although the position is below the upper bound.
void GradientProgressCtrlTest::percentTextRounding_data() {
  QTest::addColumn<int>("position");
  QTest::addColumn<int>("upper");
  QTest::addColumn<QString>("text");
  QTest::newRow("a third") << 1 << 3 << QStringLiteral("33%");
  QTest::newRow("two thirds") << 2 << 3 << QStringLiteral("67%");
  QTest::newRow("one in two hundred") << 1 << 200 << QStringLiteral("1%");
  QTest::newRow("almost done") << 999 << 1000 << QStringLiteral("100%");
}

void GradientProgressCtrlTest::percentTextRounding() {
  QFETCH(int, position);
  QFETCH(int, upper);
  QFETCH(QString, text);
  CGradientProgressCtrl bar;
  bar.setShowPercent(true);
  bar.setRange(0, upper);
  bar.setPos(position);
  QCOMPARE(bar.percentText(), text);
}

void GradientProgressCtrlTest::degenerateRangesPaintSafely_data() {
  QTest::addColumn<int>("lower");
  QTest::addColumn<int>("position");
  QTest::addColumn<int>("upper");
  QTest::newRow("upper bound zero") << -10 << -5 << 0;
  QTest::newRow("negative range") << -100 << -50 << -10;
  QTest::newRow("negative position") << -100 << -50 << 100;
}

// Only the bounds are checked here: the fill stays within 0 to 200, the image keeps its size, and
// the text holds no inf or nan.
void GradientProgressCtrlTest::degenerateRangesPaintSafely() {
  QFETCH(int, lower);
  QFETCH(int, position);
  QFETCH(int, upper);
  CGradientProgressCtrl bar;
  bar.setShowPercent(true);
  bar.setRange(lower, upper);
  bar.setPos(position);
  const int fill = bar.fillWidth(kBar.width());
  QVERIFY(fill >= 0 && fill <= kBar.width());
  const QImage image = bar.renderToImage(kBar);
  QCOMPARE(image.size(), kBar);
  QVERIFY(!bar.percentText().contains(QStringLiteral("inf")));
  QVERIFY(!bar.percentText().contains(QStringLiteral("nan")));
}

// With equal colours there are no bands, so even at 50% the filled part shows the background.
void GradientProgressCtrlTest::equalColoursShowTheBackground() {
  CGradientProgressCtrl bar;
  const QColor background(12, 34, 56);
  bar.setBkColor(background);
  bar.setStartColor(QColor(100, 100, 100));
  bar.setEndColor(QColor(100, 100, 100));
  bar.setPos(50);
  QCOMPARE(bar.bandCount(), 0);
  QVERIFY(allPixelsAre(bar.renderToImage(kBar), background));
}

void GradientProgressCtrlTest::screenPaintMatchesTheOffscreenRender() {
  CGradientProgressCtrl bar;
  bar.resize(kBar);
  bar.setShowPercent(true);
  bar.setPos(42);
  bar.show();
  QVERIFY(QTest::qWaitForWindowExposed(&bar));
  // Both images are converted to RGB32 so that a format difference alone cannot fail the
  // comparison.
  const QImage onScreen = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage offScreen = bar.renderToImage(kBar).convertToFormat(QImage::Format_RGB32);
  QCOMPARE(onScreen, offScreen);
}

QTEST_MAIN(GradientProgressCtrlTest)
#include "gradient_progress_ctrl_test.moc"
