/*
 * Draws recent samples as a thin line in two colours over shaded stretches. New data or a new size
 * runs rebuild(), which turns the stored samples into rectangles and line segments for the current
 * width and height, and paintEvent() only fills and strokes that stored geometry. Whatever changes
 * an input therefore has to rebuild before the next paint, or the old picture stays.
 */
#include "views/sparkline.hpp"

#include <QPainter>
#include <QPainterPath>

#include "views/status_palette.hpp"
#include "views/accessible_roles.hpp"

namespace pulsebay::app {

namespace {

QPainterPath pathOf(const std::vector<SparkLine>& lines) {
  QPainterPath path;
  std::optional<SparkPoint> last;
  for (const auto& line : lines) {
    // A segment that starts exactly where the last one ended continues the subpath, so the corner
    // gets the pen's round join; any other start opens a new subpath. Segments (0,5)-(4,5),
    // (4,5)-(8,2) and (10,2)-(12,3) give two subpaths, with a gap from x 8 to 10.
    if (!last || !(*last == line.from)) path.moveTo(line.from.x, line.from.y);
    path.lineTo(line.to.x, line.to.y);
    last = line.to;
  }
  return path;
}

}  // namespace

Sparkline::Sparkline(QWidget* parent) : QWidget(parent) {
  // The row's name and description say what it draws.
  setAccessibleRole(this, AccessibleRole::decoration);
  setFixedSize(84, 22);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Sparkline::setData(const std::vector<Sample>& samples, Date end, double window,
                        std::optional<Date> highlightFrom, const QColor& highlight) {
  if (samples == samples_ && end == end_ && window == window_ && highlightFrom == highlightFrom_ &&
      highlight == highlight_) {
    return;
  }
  samples_ = samples;
  end_ = end;
  window_ = window;
  highlightFrom_ = highlightFrom;
  highlight_ = highlight;
  rebuild();
  update();
}

void Sparkline::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  rebuild();
}

void Sparkline::rebuild() {
  geometry_ = sparklineGeometry(samples_, end_, window_, highlightFrom_, width(), height());
}

void Sparkline::paintEvent(QPaintEvent*) {
  if (geometry_.empty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipRect(rect());

  const QColor secondary = secondaryTextColor(palette());
  QColor shade = secondary;
  shade.setAlphaF(0.15f);
  QPainterPath shading;
  // Under the default odd-even rule, an area covered by two rectangles would stay unshaded.
  shading.setFillRule(Qt::WindingFill);
  for (const auto& r : geometry_.shading) shading.addRect(QRectF(r.x, r.y, r.width, r.height));
  painter.fillPath(shading, shade);

  QPen pen(secondary, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  pen.setMiterLimit(10);
  QColor line = palette().color(QPalette::WindowText);
  line.setAlphaF(0.6f * 0.8f);
  pen.setColor(line);
  painter.strokePath(pathOf(geometry_.normal), pen);
  pen.setColor(highlight_);
  painter.strokePath(pathOf(geometry_.highlight), pen);
}

}  // namespace pulsebay::app
