/*
 * Checks CColorStatic and CPictureEx by placing each on a parent that fills itself with one known
 * green, grabbing the parent to an image, and counting or sampling pixel colours. Green showing
 * through means the control painted no background. Reddish pixels mean the label's text was drawn.
 * For the picture, samples at and just past the image's corner show where it is drawn and that it
 * is not stretched.
 */
#include <QApplication>
#include <QPainter>
#include <QTest>
#include <functional>

#include "telvane/skin/color_static.h"
#include "telvane/skin/picture_ex.h"

namespace {

// A parent that paints itself a known colour, so that transparency can be seen.
class GreenParent : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // Every test compares against this exact colour, so any pixel the child does not paint is (0,
  // 160, 0).
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 160, 0)); }
};

// Returns how many pixels of the image satisfy the predicate, scanning every row and column.
int countPixels(const QImage& image, const std::function<bool(QColor)>& test) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      count += test(QColor(image.pixel(x, y))) ? 1 : 0;
    }
  }
  return count;
}

}  // namespace

// QtTest runs each private slot as one test.
class StaticControlsTest : public QObject {
  Q_OBJECT

 private slots:
  void colorStaticDefaults();
  void colorStaticTransparentShowsParent();
  void colorStaticOpaqueUsesItsBackground();
  void pictureBlankShowsParent();
  void pictureDrawnAtOrigin();
};

void StaticControlsTest::colorStaticDefaults() {
  CColorStatic label(QStringLiteral("Telvane"));
  // The defaults come from the label's palette button roles, and a new label starts transparent.
  QCOMPARE(label.textColor(), label.palette().color(QPalette::ButtonText));
  QCOMPARE(label.bkColor(), label.palette().color(QPalette::Button));
  QVERIFY(label.isTransparent());
}

void StaticControlsTest::colorStaticTransparentShowsParent() {
  GreenParent parent;
  parent.resize(200, 40);
  // The parent owns the label and deletes it when it goes out of scope.
  auto* label = new CColorStatic(QStringLiteral("WWWWWW"), &parent);
  label->setGeometry(0, 0, 200, 40);
  label->setTextColor(QColor(220, 0, 0));
  QCOMPARE(label->textColor(), QColor(220, 0, 0));
  // grab renders the parent and its children together, so the image shows the label over the
  // green.
  const QImage image = parent.grab().toImage();
  // More than 20 strongly red pixels show that the six W's were drawn in the new text colour.
  QVERIFY(countPixels(image, [](QColor c) { return c.red() > 180 && c.green() < 60; }) > 20);
  // More than half of the 8000 pixels stay exact green, so the transparent label painted no
  // background.
  QVERIFY(countPixels(image, [](QColor c) { return c == QColor(0, 160, 0); }) > 200 * 40 / 2);

  // New text replaces the old without a trace: no red where the old text was drawn alone.
  label->setText(QStringLiteral("."));
  label->setAlignment(Qt::AlignRight);
  const QImage after = parent.grab().toImage();
  // The single dot now sits at the right edge, so any red in the left 100 columns would be left
  // over from the old text; the lower threshold also catches faint edge pixels.
  QCOMPARE(countPixels(after.copy(0, 0, 100, 40), [](QColor c) { return c.red() > 120; }), 0);
}

void StaticControlsTest::colorStaticOpaqueUsesItsBackground() {
  GreenParent parent;
  parent.resize(100, 30);
  auto* label = new CColorStatic(&parent);
  label->setGeometry(0, 0, 100, 30);
  label->setBkColor(QColor(0, 0, 200));
  label->setTransparent(false);
  QVERIFY(!label->isTransparent());
  const QImage image = parent.grab().toImage();
  // Opaque, the label fills itself with its background colour, so the centre pixel is pure blue.
  QCOMPARE(QColor(image.pixel(50, 15)), QColor(0, 0, 200));
  label->setTransparent(true);
  // After switching back, green shows again, so transparency is read on each paint.
  QCOMPARE(QColor(parent.grab().toImage().pixel(50, 15)), QColor(0, 160, 0));
}

void StaticControlsTest::pictureBlankShowsParent() {
  GreenParent parent;
  parent.resize(60, 60);
  auto* picture = new CPictureEx(&parent);
  picture->setGeometry(10, 10, 40, 40);
  QVERIFY(!picture->hasPicture());
  const QImage image = parent.grab().toImage();
  // With no picture nothing is painted, so even the control's 40 by 40 area stays green.
  QCOMPARE(countPixels(image, [](QColor c) { return c != QColor(0, 160, 0); }), 0);
}

void StaticControlsTest::pictureDrawnAtOrigin() {
  GreenParent parent;
  parent.resize(60, 60);
  auto* picture = new CPictureEx(&parent);
  picture->setGeometry(10, 10, 40, 40);
  // An 8 by 8 image, much smaller than the 40 by 40 control.
  QImage red(8, 8, QImage::Format_RGB32);
  red.fill(QColor(200, 0, 0));
  picture->setPicture(red);
  QVERIFY(picture->hasPicture());
  const QImage image = parent.grab().toImage();
  // The control's origin is (10, 10) in the parent, so the image covers 10 to 17; pixel 18 is
  // green, so the image is drawn at its own size and not stretched.
  QCOMPARE(QColor(image.pixel(10, 10)), QColor(200, 0, 0));
  QCOMPARE(QColor(image.pixel(17, 17)), QColor(200, 0, 0));
  QCOMPARE(QColor(image.pixel(18, 18)), QColor(0, 160, 0));
  picture->clearPicture();
  QCOMPARE(QColor(parent.grab().toImage().pixel(10, 10)), QColor(0, 160, 0));
  // A failed load returns false and leaves the control blank.
  QVERIFY(!picture->loadPicture(QStringLiteral("/nonexistent/picture.png")));
  QVERIFY(!picture->hasPicture());
}

QTEST_MAIN(StaticControlsTest)
#include "static_controls_test.moc"
