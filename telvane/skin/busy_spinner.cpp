/*
 * Draws a faint ring with a round-capped arc on top of it. A QTimer, started in showEvent and
 * stopped in hideEvent, calls advance every kFrameMs. advance steps angle_ and asks for a repaint.
 */
#include "telvane/skin/busy_spinner.h"

#include <QPainter>
#include <QPen>

namespace {

// Length of the arc and width of the ring, relative to the ring's diameter.
constexpr int kArcDegrees = 110;
// With a 40 px side the pen is 4.4 px wide; paintEvent keeps it at 1.5 px or more.
constexpr double kPenPerDiameter = 0.11;

}  // namespace

CBusySpinner::CBusySpinner(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  timer_.setInterval(kFrameMs);
  connect(&timer_, &QTimer::timeout, this, &CBusySpinner::advance);
}

CBusySpinner::~CBusySpinner() = default;

bool CBusySpinner::isSpinning() const { return timer_.isActive(); }

int CBusySpinner::angle() const { return angle_; }

void CBusySpinner::setColors(const QColor& arc, const QColor& track) {
  arc_ = arc;
  track_ = track;
  update();
}

void CBusySpinner::advance() {
  // Clockwise: Qt's angles grow counter-clockwise.
  angle_ = (angle_ + 360 - kFrameDegrees) % 360;
  update();
}

void CBusySpinner::showEvent(QShowEvent* event) {
  timer_.start();
  QWidget::showEvent(event);
}

void CBusySpinner::hideEvent(QHideEvent* event) {
  timer_.stop();
  QWidget::hideEvent(event);
}

void CBusySpinner::paintEvent(QPaintEvent* /*event*/) {
  const int side = qMin(width(), height());
  // Below 4 px there is no room for a ring, so nothing is drawn.
  if (side < 4) {
    return;
  }
  const double pen = qMax(1.5, side * kPenPerDiameter);
  const QRectF square((width() - side) / 2.0, (height() - side) / 2.0, side, side);
  // Inset by half the pen so the stroke's outer edge stays inside the centred square.
  const QRectF ring = square.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(track_, pen));
  painter.drawEllipse(ring);
  QPen arc(arc_, pen);
  arc.setCapStyle(Qt::RoundCap);
  painter.setPen(arc);
  // Qt takes angles in sixteenths of a degree; the negative span draws the 110-degree arc
  // clockwise from angle_.
  painter.drawArc(ring, angle_ * 16, -kArcDegrees * 16);
}
