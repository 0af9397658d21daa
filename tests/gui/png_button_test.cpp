/*
 * Qt Test cases for CPngButton, a button drawn from a horizontal strip split into four equal
 * cells, indexed here as normal, hover, pressed and disabled. init writes a generated 400x30 strip
 * into a temporary directory and places a fresh button at (40,50) over a Backdrop inside a shown
 * 300x200 window; cleanup deletes the window and with it both children. The tests expect the
 * widget mask to follow the non-transparent pixels of the cell for the current state, so clicks on
 * transparent pixels reach the Backdrop, and they compare grabbed pixels with the strip to see
 * which cell is drawn.
 */
#include "telvane/skin/png_button.h"

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace {

// A strip whose cells have their own colour and transparent 3x3 corners; the pressed cell has a
// wider transparent border so that its shape differs from the others.
QImage makeStrip(int width, int height) {
  QImage strip(width, height, QImage::Format_ARGB32);
  strip.fill(Qt::transparent);
  // Four cells side by side: a 400-wide strip gives 100-pixel cells, a 160-wide strip 40-pixel
  // ones.
  const int cell = width / 4;
  const QColor colours[4] = {QColor(200, 0, 0), QColor(0, 200, 0), QColor(0, 0, 200), QColor(90, 90, 90)};
  for (int s = 0; s < 4; ++s) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < cell; ++x) {
        // A 3x3 square at each corner of the cell; in a 100x30 cell that leaves 4 * 9 = 36
        // transparent pixels, the number regionsFollowEachCellsAlpha subtracts.
        const bool corner = (x < 3 || x >= cell - 3) && (y < 3 || y >= height - 3);
        // Cell 2 drops its five leftmost and five rightmost columns on every row, so in a 100-wide
        // cell only x 5..94 stay painted: a 90-wide bounding rectangle.
        const bool pressedBorder = s == 2 && (x < 5 || x >= cell - 5);
        if (corner || pressedBorder) {
          continue;
        }
        // Each pixel's own value, so that a shifted source rectangle would show.
        QColor c = colours[s];
        // Alpha stays between 249 and 255, so every painted pixel is non-transparent while
        // neighbouring columns still differ.
        c.setAlpha(255 - (x % 7));
        strip.setPixelColor(s * cell + x, y, c);
      }
    }
  }
  return strip;
}

// A widget behind the button that counts the presses that reach it.
class Backdrop : public QWidget {
 public:
  using QWidget::QWidget;
  // Counts only presses delivered to this widget, that is, those outside the button's mask.
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    ++presses;
    QWidget::mousePressEvent(event);
  }
};

}  // namespace

class PngButtonTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void loadSizesToOneCellKeepingTopLeft();
  void regionsFollowEachCellsAlpha();
  void transparentCornersLetClicksThrough();
  void missingImageIsInvisibleAndUnclickable();
  void hoverShowsTheSecondCell();
  void shapeFollowsPressedSelectedAndDisabled();
  void doubleClickCountsAsTwoClicks();
  void tooltipAndCaption();
  void keyboardFocusIsMarked();

 private:
  // One directory for the whole test object; init saves strip.png into it again before each test.
  QTemporaryDir dir_;
  QString stripPath_;
  QWidget* window_ = nullptr;
  Backdrop* backdrop_ = nullptr;
  CPngButton* button_ = nullptr;
  QImage strip_;
};

void PngButtonTest::init() {
  QVERIFY(dir_.isValid());
  strip_ = makeStrip(400, 30);
  stripPath_ = dir_.filePath(QStringLiteral("strip.png"));
  QVERIFY(strip_.save(stripPath_));

  window_ = new QWidget;
  window_->resize(300, 200);
  backdrop_ = new Backdrop(window_);
  backdrop_->setGeometry(0, 0, 300, 200);
  // Placed at (40,50), the offset that turns the window-coordinate clicks below into button
  // coordinates.
  button_ = new CPngButton(window_);
  button_->move(40, 50);
  window_->show();
  // Waiting for exposure lets the mouse events sent to the window handle reach the widgets.
  QVERIFY(QTest::qWaitForWindowExposed(window_));
}

void PngButtonTest::cleanup() {
  // Deleting the window also deletes the backdrop and the button it parents, so only window_ is
  // reset.
  delete window_;
  window_ = nullptr;
}

void PngButtonTest::loadSizesToOneCellKeepingTopLeft() {
  QVERIFY(button_->loadStrip(stripPath_));
  QVERIFY(button_->hasImage());
  // 400x30 splits into 100x30 cells; the button is resized to one cell and keeps its top-left at
  // (40,50).
  QCOMPARE(button_->size(), QSize(100, 30));
  QCOMPARE(button_->cellSize(), QSize(100, 30));
  QCOMPARE(button_->pos(), QPoint(40, 50));
  QCOMPARE(button_->sizeHint(), QSize(100, 30));

  // A second load replaces size and shapes.
  QVERIFY(button_->setStrip(makeStrip(160, 20)));
  // A 160x20 strip gives 40x20 cells.
  QCOMPARE(button_->size(), QSize(40, 20));
  QCOMPARE(button_->pos(), QPoint(40, 50));
  QCOMPARE(button_->cellRegion(0).boundingRect(), QRect(0, 0, 40, 20));
}

void PngButtonTest::regionsFollowEachCellsAlpha() {
  QVERIFY(button_->loadStrip(stripPath_));
  const QRegion normal = button_->cellRegion(0);
  // (0,0) and (99,29) are corner pixels and (2,2) is the innermost corner pixel, while (3,0) is
  // the first painted pixel of the top row.
  QVERIFY(!normal.contains(QPoint(0, 0)));
  QVERIFY(!normal.contains(QPoint(99, 29)));
  QVERIFY(!normal.contains(QPoint(2, 2)));
  QVERIFY(normal.contains(QPoint(3, 0)));
  QVERIFY(normal.contains(QPoint(50, 15)));
  QVERIFY(normal.contains(QPoint(99, 15)));

  int area = 0;
  for (const QRect& r : normal) {
    area += r.width() * r.height();
  }
  // 100 * 30 = 3000 pixels minus the four 3x3 corners leaves 2964.
  QCOMPARE(area, 100 * 30 - 4 * 9);

  // The pressed cell has its own, narrower shape.
  const QRegion pressed = button_->cellRegion(2);
  QVERIFY(!pressed.contains(QPoint(4, 15)));
  QVERIFY(pressed.contains(QPoint(5, 15)));
  // Columns 5..94 are painted on every row, because the wider border also covers the corner
  // columns.
  QCOMPARE(pressed.boundingRect(), QRect(5, 0, 90, 30));

  // Indices outside 0..3 give an empty region.
  QVERIFY(button_->cellRegion(-1).isEmpty());
  QVERIFY(button_->cellRegion(4).isEmpty());
}

void PngButtonTest::transparentCornersLetClicksThrough() {
  QVERIFY(button_->loadStrip(stripPath_));
  QSignalSpy clicked(button_, &QAbstractButton::clicked);
  QWindow* handle = window_->windowHandle();
  QVERIFY(handle != nullptr);

  // Top-left corner pixel of the button: transparent, so the backdrop takes the press.
  QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(40, 50));
  QCOMPARE(clicked.count(), 0);
  QCOMPARE(backdrop_->presses, 1);

  // Just inside the resting shape, outside the narrower pressed one: press and release on the
  // same spot is a click.
  QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(43, 50));
  QCOMPARE(clicked.count(), 1);
  QCOMPARE(backdrop_->presses, 1);

  // (90,65) is button-local (50,15), the middle of the cell.
  QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(90, 65));
  QCOMPARE(clicked.count(), 2);
}

void PngButtonTest::missingImageIsInvisibleAndUnclickable() {
  // Sized first so that (90,65) would land on the button if it took clicks without an image.
  button_->resize(100, 30);
  QVERIFY(!button_->loadStrip(dir_.filePath(QStringLiteral("missing.png"))));
  QVERIFY(!button_->hasImage());
  QVERIFY(button_->cellRegion(0).isEmpty());
  QSignalSpy clicked(button_, &QAbstractButton::clicked);
  QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, QPoint(90, 65));
  QCOMPARE(clicked.count(), 0);
  QCOMPARE(backdrop_->presses, 1);

  // A good image after a failed one makes it a button again; a bad one empties it again.
  QVERIFY(button_->loadStrip(stripPath_));
  QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, QPoint(90, 65));
  QCOMPARE(clicked.count(), 1);
  // A 3x10 image is refused and the button stops taking clicks again at the same point.
  QVERIFY(!button_->setStrip(QImage(3, 10, QImage::Format_ARGB32)));
  QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, QPoint(90, 65));
  QCOMPARE(clicked.count(), 1);
}

void PngButtonTest::hoverShowsTheSecondCell() {
  QVERIFY(button_->loadStrip(stripPath_));
  QWindow* handle = window_->windowHandle();
  // Starting from a point outside the button makes the second move an entry into it.
  QTest::mouseMove(handle, QPoint(5, 5));
  QTest::mouseMove(handle, QPoint(90, 65));
  QTRY_VERIFY(button_->isHovered());
  QCOMPARE(button_->currentState(), CPngButton::Hover);

  const QImage shown = button_->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  QCOMPARE(shown.size(), QSize(100, 30));
  const QRegion region = button_->cellRegion(1);
  int compared = 0;
  // Every third row and only pixels inside cell 1's region; the green cell occupies strip columns
  // 100..199, hence the 100 + x lookup.
  for (int y = 0; y < 30; y += 3) {
    for (int x = 0; x < 100; ++x) {
      if (!region.contains(QPoint(x, y))) {
        continue;
      }
      const QColor expected = strip_.pixelColor(100 + x, y);
      const QColor actual = shown.pixelColor(x, y);
      // The grab composes over the window background; the cell's colour dominates.
      QVERIFY2(qAbs(actual.green() - expected.green()) <= 12 && actual.red() < 30 && actual.blue() < 30,
               qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
      ++compared;
    }
  }
  // Rows 0, 3, ..., 27 are ten rows; the two touching corners have 94 painted pixels and the rest
  // 100, so 8 * 100 + 2 * 94 = 988 points are checked.
  QVERIFY(compared > 900);

  QTest::mouseMove(handle, QPoint(250, 150));
  QTRY_VERIFY(!button_->isHovered());
  QCOMPARE(button_->currentState(), CPngButton::Normal);
  const QImage normal = button_->grab().toImage();
  // Cell 0 is the red one, so a red channel above 150 at the centre shows the resting cell drawn
  // again.
  QVERIFY(QColor(normal.pixel(50, 15)).red() > 150);
}

void PngButtonTest::shapeFollowsPressedSelectedAndDisabled() {
  QVERIFY(button_->loadStrip(stripPath_));
  QCOMPARE(button_->mask(), button_->cellRegion(0));

  QWindow* handle = window_->windowHandle();
  // A press without a release holds the pressed state so the mask can be inspected.
  QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(90, 65));
  QCOMPARE(button_->currentState(), CPngButton::Pressed);
  QCOMPARE(button_->mask(), button_->cellRegion(2));
  QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(90, 65));
  QVERIFY(button_->currentState() != CPngButton::Pressed);

  QTest::mouseMove(handle, QPoint(250, 150));
  // QTRY waits until leaving the button has cleared hover, so the state is Normal before selection
  // is set.
  QTRY_COMPARE(button_->currentState(), CPngButton::Normal);
  button_->setSelected(true);
  QVERIFY(button_->isSelected());
  QCOMPARE(button_->currentState(), CPngButton::Pressed);
  QCOMPARE(button_->mask(), button_->cellRegion(2));
  // (49,15) lies inside the pressed cell, whose colour is blue 200; alpha there is 255 - 49 % 7 =
  // 255, so the grab shows 200 unblended.
  QCOMPARE(QColor(button_->grab().toImage().pixel(49, 15)).blue(), 200);
  button_->setSelected(false);
  QCOMPARE(button_->mask(), button_->cellRegion(0));

  button_->setEnabled(false);
  QCOMPARE(button_->currentState(), CPngButton::Disabled);
  QCOMPARE(button_->mask(), button_->cellRegion(3));
  // Same column with full alpha: the disabled cell's grey 90 reads exactly 90.
  QCOMPARE(QColor(button_->grab().toImage().pixel(49, 15)).red(), 90);
  // Disabled wins over selected.
  button_->setSelected(true);
  QCOMPARE(button_->currentState(), CPngButton::Disabled);
}

void PngButtonTest::doubleClickCountsAsTwoClicks() {
  QVERIFY(button_->loadStrip(stripPath_));
  QSignalSpy clicked(button_, &QAbstractButton::clicked);
  // A single double click is expected to emit clicked twice.
  QTest::mouseDClick(window_->windowHandle(), Qt::LeftButton, {}, QPoint(90, 65));
  QCOMPARE(clicked.count(), 2);
}

void PngButtonTest::tooltipAndCaption() {
  QVERIFY(button_->loadStrip(stripPath_));
  button_->setToolTipText(QStringLiteral("New"));
  QCOMPARE(button_->toolTipText(), QStringLiteral("New"));
  // The tip text is expected to reach QWidget's own toolTip as well.
  QCOMPARE(button_->toolTip(), QStringLiteral("New"));

  // A caption, when given, is drawn over the image in the text colour.
  button_->setEnabled(false);
  const QImage plain = button_->grab().toImage();
  button_->setText(QStringLiteral("WWWW"));
  button_->setTextColor(Qt::white);
  QCOMPARE(button_->textColor(), QColor(Qt::white));
  const QImage captioned = button_->grab().toImage();
  int whitish = 0;
  for (int y = 0; y < captioned.height(); ++y) {
    for (int x = 0; x < captioned.width(); ++x) {
      // A pixel counts when it is light in the captioned grab and was dark before: caption white
      // over the grey cell.
      if (QColor(captioned.pixel(x, y)).lightness() > 200 && QColor(plain.pixel(x, y)).lightness() < 120) {
        ++whitish;
      }
    }
  }
  QVERIFY(whitish > 20);
}

void PngButtonTest::keyboardFocusIsMarked() {
  QVERIFY(button_->loadStrip(stripPath_));
  // TabFocus lets the setFocus with TabFocusReason below give the button keyboard focus.
  button_->setFocusPolicy(Qt::TabFocus);
  window_->activateWindow();
  // Focus only reaches widgets of the active window, so activation is awaited first.
  QVERIFY(QTest::qWaitForWindowActive(window_));
  QVERIFY(!button_->hasFocus());
  // RGB32 drops alpha, so the pixel equality below compares drawn colours only.
  const QImage plain = button_->grab().toImage().convertToFormat(QImage::Format_RGB32);

  button_->setFocus(Qt::TabFocusReason);
  QTRY_VERIFY(button_->hasFocus());
  const QImage focused = button_->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The mark is a frame inside the button's shape: many pixels change along it, none in the
  // middle, and none outside the shape (clicks and looks keep to the image).
  const QRegion shape = button_->cellRegion(0);
  int changed = 0;
  for (int y = 0; y < plain.height(); ++y) {
    for (int x = 0; x < plain.width(); ++x) {
      if (plain.pixel(x, y) == focused.pixel(x, y)) {
        continue;
      }
      ++changed;
      QVERIFY2(shape.contains(QPoint(x, y)), qPrintable(QStringLiteral("outside the shape: %1,%2").arg(x).arg(y)));
      // The box x 10..89, y 8..21 must stay unchanged; the frame lies in the band around it.
      QVERIFY2(x < 10 || x > 89 || y < 8 || y > 21, qPrintable(QStringLiteral("in the middle: %1,%2").arg(x).arg(y)));
    }
  }
  QVERIFY2(changed > 100, qPrintable(QString::number(changed)));

  // The mark goes with the focus.
  button_->clearFocus();
  QTRY_VERIFY(!button_->hasFocus());
  // After clearFocus the grab must match the plain one pixel for pixel.
  QCOMPARE(button_->grab().toImage().convertToFormat(QImage::Format_RGB32), plain);
}

QTEST_MAIN(PngButtonTest)
#include "png_button_test.moc"
