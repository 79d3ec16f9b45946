#pragma once
// The latency card of a router, DNS or internet hop: name and state, the figures, the ten-minute
// chart with its usual and slow lines and lost probes, a legend and a one-line summary.

#include <QChartView>
#include <QWidget>

#include <vector>

#include "viewmodels/hop_chart_model.hpp"

class QCategoryAxis;
class QHBoxLayout;
class QLabel;
class QLineSeries;

namespace pulsebay::app {

// The chart itself: one line per segment; the lost-probe marks and the usual and slow rules are
// painted under the lines.
class LatencyChartView : public QChartView {
  Q_OBJECT
 public:
  explicit LatencyChartView(QWidget* parent = nullptr);

  void apply(const HopChartModel& model);

  // The x and y axis labels shown, for tests.
  QStringList xLabels() const;
  QStringList yLabels() const;
  // Lines drawn (series with points) and their colours, for tests.
  int visibleSegments() const;
  QColor segmentColor(int index) const;
  // The position in this view of a chart value (seconds before the end, milliseconds).
  QPointF positionOf(double seconds, double ms) const;

 protected:
  void drawBackground(QPainter* painter, const QRectF& rect) override;
  void changeEvent(QEvent* event) override;

 private:
  void restyle();
  void recolourSegments();
  QPointF scenePoint(double seconds, double ms) const;

  QChart* chart_;
  QCategoryAxis* x_;
  QCategoryAxis* y_;
  QLineSeries* anchor_;                  // never drawn; keeps the axes' mapping available
  std::vector<QLineSeries*> segments_;   // grows as needed, never shrinks; unused ones are empty
  HopChartModel model_;
};

class HopChart : public QWidget {
  Q_OBJECT
 public:
  explicit HopChart(HopID hop, QWidget* parent = nullptr);

  void apply(const HopChartModel& model);
  const HopChartModel& model() const { return model_; }
  LatencyChartView* chartView() const { return chart_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  struct Figure {
    QLabel* label;
    QLabel* value;
  };
  struct LegendEntry {
    LegendItem::Swatch swatch;
    QWidget* item;
    QLabel* text;
  };

  void restyle();

  HopID hop_;
  QLabel* name_;
  QLabel* state_;
  std::vector<Figure> figures_;
  LatencyChartView* chart_;
  std::vector<LegendEntry> legend_;
  QLabel* summary_;
  HopChartModel model_;
  bool applied_ = false;
};

}  // namespace pulsebay::app
