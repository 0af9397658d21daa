/*
 * Draws a progress bar by composing it in an off-screen RGB32 image and copying that to the widget
 * with one drawImage call. paintEvent and renderToImage both go through paintInto. paintInto adds
 * the optional one-pixel frame and hands the inner area to paintContent, which draws either the
 * plain button-face surface or the background, gradient and percentage text. fillWidth decides how
 * far the gradient is revealed, bandCount decides how many flat colour bands it is cut into, and
 * paintGradient paints bands from the left until it passes the fill. Every setter stores its value
 * and calls update, so a change only shows at the next paint.
 */
#include "telvane/upgrade/gui/gradient_progress_ctrl.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Truncates toward zero; values that do not fit (or are not numbers) give the nearest bound so
// that a degenerate range can never produce an undefined conversion.
int truncToInt(float value) {
  if (std::isnan(value)) {
    return 0;
  }
  if (value >= 2147483520.0f) {
    return 2147483520;
  }
  if (value <= -2147483520.0f) {
    return -2147483520;
  }
  return static_cast<int>(value);
}

}  // namespace

// bkColor_ copies the palette's button colour once, here, so a later palette change does not touch
// it; the plain surface, by contrast, reads the palette at each paint.
CGradientProgressCtrl::CGradientProgressCtrl(QWidget* parent)
    : QWidget(parent), bkColor_(palette().color(QPalette::Button)) {
  // The paint covers every pixel, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
}

CGradientProgressCtrl::~CGradientProgressCtrl() = default;

// No order of the bounds is enforced: with lower >= upper no position lies strictly between them,
// so the bar stays the plain surface unless complete is set.
void CGradientProgressCtrl::setRange(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
  update();
}

int CGradientProgressCtrl::lower() const { return lower_; }

int CGradientProgressCtrl::upper() const { return upper_; }

void CGradientProgressCtrl::setPos(int position) {
  position_ = position;
  update();
}

int CGradientProgressCtrl::pos() const { return position_; }

void CGradientProgressCtrl::setStartColor(const QColor& color) {
  startColor_ = color;
  update();
}

QColor CGradientProgressCtrl::startColor() const { return startColor_; }

void CGradientProgressCtrl::setEndColor(const QColor& color) {
  endColor_ = color;
  update();
}

QColor CGradientProgressCtrl::endColor() const { return endColor_; }

void CGradientProgressCtrl::setBkColor(const QColor& color) {
  bkColor_ = color;
  update();
}

QColor CGradientProgressCtrl::bkColor() const { return bkColor_; }

void CGradientProgressCtrl::setTextColor(const QColor& color) {
  textColor_ = color;
  update();
}

QColor CGradientProgressCtrl::textColor() const { return textColor_; }

void CGradientProgressCtrl::setShowPercent(bool show) {
  showText_ = show;
  update();
}

bool CGradientProgressCtrl::isShowingPercent() const { return showText_; }

void CGradientProgressCtrl::setComplete(bool complete) {
  complete_ = complete;
  update();
}

bool CGradientProgressCtrl::isComplete() const { return complete_; }

void CGradientProgressCtrl::setBordered(bool bordered) {
  bordered_ = bordered;
  update();
}

bool CGradientProgressCtrl::isBordered() const { return bordered_; }

// Strict on both sides: with the range 0..100, a position of 0 or 100 shows the plain surface and
// 1 to 99 shows the gradient.
bool CGradientProgressCtrl::showsProgress() const { return lower_ < position_ && position_ < upper_; }

int CGradientProgressCtrl::fillWidth(int barWidth) const {
  if (complete_) {
    return std::max(barWidth, 0);
  }
  // The upper_ == 0 test keeps the division below from dividing by zero.
  if (!showsProgress() || upper_ == 0) {
    return 0;
  }
  // Position over upper bound times the width, worked in double and then narrowed to float; for
  // example, position 25 with upper 100 and width 177 gives 44.25, which is truncated to 44 and
  // clamped to 0..177.
  const float share = static_cast<float>(static_cast<double>(position_) / upper_ * barWidth);
  return std::clamp(truncToInt(share), 0, std::max(barWidth, 0));
}

QString CGradientProgressCtrl::percentText() const {
  if (showText_ && complete_) {
    return QStringLiteral("100%");
  }
  // Without a positive upper bound there is no meaningful percentage to show.
  if (!showText_ || !showsProgress() || upper_ <= 0) {
    return QString();
  }
  // For example, position 1 with upper bound 3 gives 33.33, printed as "33%".
  return QString::asprintf("%.0f%%", position_ * 100.0 / upper_);
}

// Equal start and end colours give 0, and paintGradient then draws nothing; the default colours
// (0,255,0) to (0,0,255) give 255 bands.
int CGradientProgressCtrl::bandCount() const {
  const int dr = std::abs(endColor_.red() - startColor_.red());
  const int dg = std::abs(endColor_.green() - startColor_.green());
  const int db = std::abs(endColor_.blue() - startColor_.blue());
  return std::max({dr, dg, db});
}

void CGradientProgressCtrl::paintGradient(QImage& image, int fill) const {
  const int n = bandCount();
  if (n < 1) {
    return;
  }
  const int width = image.width();
  const int height = image.height();
  // Bands are spread over the whole image width, not over the fill, so the colour at a given
  // column stays the same as the position moves.
  const float bandWidth = static_cast<float>(width) / static_cast<float>(n);
  const float stepR = static_cast<float>(endColor_.red() - startColor_.red()) / static_cast<float>(n);
  const float stepG = static_cast<float>(endColor_.green() - startColor_.green()) / static_cast<float>(n);
  const float stepB = static_cast<float>(endColor_.blue() - startColor_.blue()) / static_cast<float>(n);

  QPainter painter(&image);
  // Example: width 10 with 4 bands gives a band width of 2.5 and edges at 0, 2, 5, 7 and 10. With
  // fill 4, band 2..4 is painted, its right edge 5 passes the fill, so columns 5..9 get the
  // background and the loop stops. The revealed part therefore ends on a band edge at or past the
  // fill.
  for (int i = 0; i < n; ++i) {
    const float fi = static_cast<float>(i);
    const int left = truncToInt(fi * bandWidth);
    const int right = truncToInt((fi + 1.0f) * bandWidth);
    // Each channel steps linearly from the start colour, and the & 0xFF keeps each value within
    // 0..255 for QColor.
    const QColor band(truncToInt(static_cast<float>(startColor_.red()) + fi * stepR) & 0xFF,
                      truncToInt(static_cast<float>(startColor_.green()) + fi * stepG) & 0xFF,
                      truncToInt(static_cast<float>(startColor_.blue()) + fi * stepB) & 0xFF);
    // With more bands than pixels, many bands truncate to the same edges and are skipped; the next
    // band with a wider span covers that column.
    if (right > left) {
      painter.fillRect(QRect(QPoint(left, 0), QPoint(right - 1, height)), band);
    }
    if (right > fill) {
      if (right < width) {
        painter.fillRect(QRect(QPoint(right, 0), QPoint(width - 1, height - 1)), bkColor_);
      }
      break;
    }
  }
}

void CGradientProgressCtrl::paintInto(QImage& image) const {
  if (bordered_) {
    // The frame, then the bar in the area inside it, as if that were the whole control.
    image.fill(borderColor());
    // An image of width or height 2 or less has no inside, so it is left entirely in the frame
    // colour.
    if (image.width() > 2 && image.height() > 2) {
      // The inner image is two pixels smaller each way and is drawn at (1,1), leaving one pixel of
      // frame on every side; for example, 177x20 gives a 175x18 bar.
      QImage inner(image.size() - QSize(2, 2), QImage::Format_RGB32);
      paintContent(inner);
      QPainter painter(&image);
      painter.drawImage(QPoint(1, 1), inner);
    }
    return;
  }
  paintContent(image);
}

void CGradientProgressCtrl::paintContent(QImage& image) const {
  // At rest (not strictly inside the range and not complete), neither gradient nor text is drawn.
  if (!showsProgress() && !complete_) {
    image.fill(palette().color(QPalette::Button));
    return;
  }
  // Whatever the gradient leaves unpainted (equal colours draw no band) shows the background.
  image.fill(bkColor_);
  paintGradient(image, fillWidth(image.width()));

  const QString text = percentText();
  if (!text.isEmpty()) {
    QPainter painter(&image);
    painter.setFont(font());
    painter.setPen(textColor_);
    painter.drawText(image.rect(), Qt::AlignCenter | Qt::TextSingleLine, text);
  }
}

QImage CGradientProgressCtrl::renderToImage(QSize size) const {
  // An empty size yields a null image without any painting.
  if (size.isEmpty()) {
    return QImage();
  }
  QImage image(size, QImage::Format_RGB32);
  paintInto(image);
  return image;
}

QSize CGradientProgressCtrl::sizeHint() const { return QSize(177, 20); }

void CGradientProgressCtrl::paintEvent(QPaintEvent* /*event*/) {
  // Compose the whole bar off-screen and put it on the screen in one copy.
  QImage frame(size(), QImage::Format_RGB32);
  // A zero-sized widget gives a null image, and nothing is painted.
  if (frame.isNull()) {
    return;
  }
  paintInto(frame);
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), frame);
}
