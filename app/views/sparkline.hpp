#pragma once
// A hop's recent latency as a thin line, 84 × 22 in a hop row. Decorative: the row speaks the
// numbers, so the canvas has no accessible text.

#include <QColor>
#include <QWidget>

#include <optional>
#include <vector>

#include "model/date.hpp"
#include "model/sample.hpp"
#include "viewmodels/sparkline_geometry.hpp"

namespace pulsebay::app {

class Sparkline : public QWidget {
  Q_OBJECT
 public:
  explicit Sparkline(QWidget* parent = nullptr);

  // The samples in time order, the moment at the right edge, the seconds shown, and the start of
  // the stretch drawn in the highlight colour (absent: none). Repaints only when something changed.
  void setData(const std::vector<Sample>& samples, Date end, double window, std::optional<Date> highlightFrom,
               const QColor& highlight);

  // What the last paint drew, for tests.
  const SparklineGeometry& geometry() const { return geometry_; }

  QSize sizeHint() const override { return {84, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();

  std::vector<Sample> samples_;
  Date end_{};
  double window_ = 600;
  std::optional<Date> highlightFrom_;
  QColor highlight_;
  SparklineGeometry geometry_;
};

}  // namespace pulsebay::app
