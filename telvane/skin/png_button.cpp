#include "telvane/skin/png_button.h"

#include <QEnterEvent>
#include <QFont>
#include <QPainter>
#include <QVector>

namespace {

// Opaque pixels (alpha not zero) of one cell, as a region in cell coordinates. Built row by row
// from maximal runs, which is the banded form QRegion expects.
QRegion opaqueRegion(const QImage& argb, int left, int width) {
  QRegion region;
  QVector<QRect> runs;
  for (int y = 0; y < argb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    runs.clear();
    int x = 0;
    while (x < width) {
      while (x < width && qAlpha(line[left + x]) == 0) {
        ++x;
      }
      const int start = x;
      while (x < width && qAlpha(line[left + x]) != 0) {
        ++x;
      }
      if (x > start) {
        runs.append(QRect(start, y, x - start, 1));
      }
    }
    if (!runs.isEmpty()) {
      QRegion row;
      row.setRects(runs.constData(), static_cast<int>(runs.size()));
      region += row;
    }
  }
  return region;
}

// The keyboard-focus mark: a dotted frame this far inside the button's edge, drawn black over
// white so that it shows on light and dark images alike.
constexpr int kFocusMarkInset = 3;

void drawFocusMark(QPainter& painter, const QRect& bounds) {
  const QRect mark = bounds.adjusted(kFocusMarkInset, kFocusMarkInset, -kFocusMarkInset - 1, -kFocusMarkInset - 1);
  if (mark.width() < 2 || mark.height() < 2) {
    return;
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, 1));
  painter.drawRect(mark);
  painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
  painter.drawRect(mark);
  painter.restore();
}

// A mask that lies wholly outside the widget: nothing is shown and no point takes clicks.
// (An empty QRegion would mean "no mask", i.e. the whole rectangle.)
QRegion nothingMask() { return QRegion(-2, -2, 1, 1); }

}  // namespace

CPngButton::CPngButton(QWidget* parent) : QAbstractButton(parent) {
  setAttribute(Qt::WA_Hover, false);
  setFocusPolicy(Qt::NoFocus);
  setMask(nothingMask());
}

CPngButton::~CPngButton() = default;

bool CPngButton::loadStrip(const QString& path) {
  QImage image;
  if (path.isEmpty() || !image.load(path)) {
    clearImage();
    return false;
  }
  return setStrip(image);
}

bool CPngButton::setStrip(const QImage& strip) {
  if (strip.isNull() || strip.width() < kCellCount) {
    clearImage();
    return false;
  }
  strip_ = strip.convertToFormat(QImage::Format_ARGB32);
  cellWidth_ = strip_.width() / kCellCount;
  for (int cell = 0; cell < kCellCount; ++cell) {
    regions_[static_cast<size_t>(cell)] = opaqueRegion(strip_, cellWidth_ * cell, cellWidth_);
  }
  // Fixed size keeps the image crisp inside layouts; resizing keeps the top-left corner.
  setFixedSize(cellWidth_, strip_.height());
  syncShape(true);
  return true;
}

void CPngButton::clearImage() {
  strip_ = QImage();
  cellWidth_ = 0;
  for (auto& region : regions_) {
    region = QRegion();
  }
  syncShape(true);
}

bool CPngButton::hasImage() const { return !strip_.isNull(); }

QSize CPngButton::cellSize() const { return hasImage() ? QSize(cellWidth_, strip_.height()) : QSize(); }

void CPngButton::setSelected(bool selected) {
  if (selected_ == selected) {
    return;
  }
  selected_ = selected;
  syncShape(false);
  update();
}

bool CPngButton::isSelected() const { return selected_; }

QRegion CPngButton::cellRegion(int cell) const {
  if (cell < 0 || cell >= kCellCount) {
    return QRegion();
  }
  return regions_[static_cast<size_t>(cell)];
}

CPngButton::State CPngButton::computeState() const {
  if (!isEnabled()) {
    return Disabled;
  }
  if (isDown() || selected_) {
    return Pressed;
  }
  if (hover_) {
    return Hover;
  }
  return Normal;
}

CPngButton::State CPngButton::currentState() const { return computeState(); }

bool CPngButton::isHovered() const { return hover_; }

void CPngButton::syncShape(bool force) {
  const State state = computeState();
  if (!force && state == shownState_) {
    return;
  }
  shownState_ = state;
  const QRegion& region = regions_[static_cast<size_t>(state)];
  setMask(region.isEmpty() ? nothingMask() : region);
  update();
}

void CPngButton::setToolTipText(const QString& text) { setToolTip(text); }

QString CPngButton::toolTipText() const { return toolTip(); }

void CPngButton::setTextColor(const QColor& color) {
  textColor_ = color;
  update();
}

QColor CPngButton::textColor() const { return textColor_; }

QSize CPngButton::sizeHint() const { return hasImage() ? cellSize() : QSize(0, 0); }

QSize CPngButton::minimumSizeHint() const { return sizeHint(); }

bool CPngButton::event(QEvent* event) {
  const bool handled = QAbstractButton::event(event);
  // Pressing, releasing, enabling and key clicks all pass through here; the shape follows
  // whatever state they left behind.
  if (event->type() != QEvent::Paint) {
    syncShape(false);
  }
  return handled;
}

void CPngButton::enterEvent(QEnterEvent* event) {
  hover_ = true;
  syncShape(false);
  QAbstractButton::enterEvent(event);
}

void CPngButton::leaveEvent(QEvent* event) {
  hover_ = false;
  syncShape(false);
  QAbstractButton::leaveEvent(event);
}

bool CPngButton::hitButton(const QPoint& pos) const {
  if (!hasImage()) {
    return false;
  }
  // The pressed cell may have another outline than the resting one; a release where the press
  // landed still counts as a click.
  return regions_[Normal].contains(pos) || regions_[Hover].contains(pos) ||
         regions_[static_cast<size_t>(shownState_)].contains(pos);
}

void CPngButton::paintEvent(QPaintEvent* /*event*/) {
  if (!hasImage()) {
    return;
  }
  const State state = computeState();
  QPainter painter(this);
  painter.setClipRegion(regions_[static_cast<size_t>(state)]);
  painter.drawImage(QPoint(0, 0), strip_, QRect(cellWidth_ * state, 0, cellWidth_, strip_.height()));

  const QString caption = text();
  if (!caption.isEmpty()) {
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(16);
    font.setWeight(QFont::Normal);
    painter.setFont(font);
    painter.setPen(textColor_);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, caption);
  }
  // The buttons take focus from the Tab key, and Space then clicks them: show where it is.
  if (hasFocus()) {
    drawFocusMark(painter, rect());
  }
}
