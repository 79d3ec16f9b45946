/*
 * Turns a HopChartModel into a card of labels, a legend and a Qt Charts plot. HopChart builds its
 * widgets once; apply() then fills, shows or hides them and hands the model on to
 * LatencyChartView. That view places time on an x axis that ends at 0, the model's end, gives each
 * segment its own line series, and paints lost probes and rules from its copy of the model in
 * drawBackground(). On a palette change both classes take their colours again from the model last
 * applied, so no new data is needed.
 */
#include "views/hop_chart.hpp"

#include <QCategoryAxis>
#include <QChart>
#include <QEvent>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "views/accessible_roles.hpp"
#include "views/label_style.hpp"
#include "views/status_palette.hpp"

namespace pulsebay::app {

namespace {

void setTextIfChanged(QLabel* label, const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (label->text() != value) label->setText(value);
}

// A legend swatch: a dashed line 14 × 1 or a bar 2 × 9.
class Swatch : public QWidget {
 public:
  Swatch(LegendItem::Swatch kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    if (kind == LegendItem::Swatch::lostBar) {
      setFixedSize(2, 9);
    } else {
      setFixedSize(14, 1);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (kind_ == LegendItem::Swatch::lostBar) {
      painter.fillRect(rect(), systemRed(palette()));
      return;
    }
    const bool usual = kind_ == LegendItem::Swatch::usualLine;
    QPen pen(usual ? secondaryTextColor(palette()) : systemOrange(palette()), 1);
    // Dash lengths count in pen widths, here 1 px. The patterns match those of the rules in
    // drawBackground(), so the legend looks like the lines it explains.
    pen.setDashPattern(usual ? QList<qreal>{3, 3} : QList<qreal>{2, 3});
    painter.setPen(pen);
    // Half a pixel down is the middle of the widget's single row, so the 1 px pen covers just that
    // row.
    painter.drawLine(QPointF(0, 0.5), QPointF(14, 0.5));
  }

 private:
  LegendItem::Swatch kind_;
};

}  // namespace

LatencyChartView::LatencyChartView(QWidget* parent)
    : QChartView(parent), chart_(new QChart), x_(new QCategoryAxis), y_(new QCategoryAxis), anchor_(new QLineSeries) {
  setChart(chart_);
  setRenderHint(QPainter::Antialiasing);
  setFrameShape(QFrame::NoFrame);
  setFixedHeight(110);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Mouse events pass through to the card below, as the drawing has nothing to click.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The card around it takes the focus, named by what the chart shows; the view is drawing only.
  setFocusPolicy(Qt::NoFocus);
  viewport()->setFocusPolicy(Qt::NoFocus);
  chart_->legend()->hide();
  chart_->setBackgroundVisible(false);
  chart_->setPlotAreaBackgroundVisible(false);
  chart_->setMargins(QMargins(0, 2, 0, 0));
  chart_->setBackgroundRoundness(0);
  chart_->layout()->setContentsMargins(0, 0, 0, 0);

  for (QCategoryAxis* axis : {x_, y_}) {
    // By default a category's label stands in the middle of its range; here it must stand at the
    // tick's own value.
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setLineVisible(false);
    axis->setTruncateLabels(false);
    axis->setLabelsFont(pixelFont(font(), 10));
    axis->setTitleFont(pixelFont(font(), 10));
  }
  y_->setTitleText(QStringLiteral("ms"));
  chart_->addAxis(x_, Qt::AlignBottom);
  chart_->addAxis(y_, Qt::AlignRight);
  // The chart takes ownership of the axes and series added to it. This empty series is attached to
  // both axes so that scenePoint() can map values before any segment exists.
  chart_->addSeries(anchor_);
  anchor_->attachAxis(x_);
  anchor_->attachAxis(y_);
  restyle();
}

void LatencyChartView::apply(const HopChartModel& model) {
  // Rebuilding the axes is kept for real changes, since most of a new model is usually moving
  // points. The count check covers the first model, which could equal the default one.
  const bool ticksChanged = model.xTicks != model_.xTicks || model.yTicks != model_.yTicks ||
                            model.window != model_.window || model.top != model_.top || x_->count() == 0;
  model_ = model;

  if (ticksChanged) {
    x_->setRange(-model.window, 0);
    y_->setRange(0, model.top);
    // Category boundaries must rise from the start value; a mark may sit exactly on the range's edge.
    for (const QString& label : x_->categoriesLabels()) x_->remove(label);
    // Old labels go before new ones are appended, because a category axis holds each label only
    // once.
    for (const QString& label : y_->categoriesLabels()) y_->remove(label);
    // With a window of 600 and a mark at -600, the first category runs from -600.000001 to -600
    // instead of having no width.
    x_->setStartValue(-model.window - 1e-6);
    y_->setStartValue(-1e-6);
    for (const auto& tick : model.xTicks) x_->append(QString::fromStdString(tick.label), tick.value);
    for (const auto& tick : model.yTicks) y_->append(QString::fromStdString(tick.label), tick.value);
  }

  while (segments_.size() < model.segments.size()) {
    auto* series = new QLineSeries;
    chart_->addSeries(series);
    series->attachAxis(x_);
    series->attachAxis(y_);
    segments_.push_back(series);
  }
  QList<QPointF> points;
  // Runs over the series, not the segments: with five series and three segments, the last two get
  // an empty list and disappear from the plot.
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    points.clear();
    if (i < model.segments.size()) {
      for (const auto& point : model.segments[i].points) {
        // A probe 30 seconds before the end stands at -30. As the end moves on, even the points of
        // an unchanged segment need new positions.
        points.append(QPointF(-secondsBetween(point.time, model.end), point.ms));
      }
    }
    if (points.isEmpty() && segments_[i]->count() == 0) continue;
    segments_[i]->replace(points);
  }
  recolourSegments();
  // Lost marks and rules belong to no series, so a change in them alone would not cause a repaint.
  viewport()->update();
}

// Colours the series that have a segment in the current model; spare ones are empty, so their old
// colour doesn't show. Without a threshold there is nothing to judge by, and the lines stay
// neutral.
void LatencyChartView::recolourSegments() {
  const QPalette& palette = this->palette();
  for (std::size_t i = 0; i < segments_.size() && i < model_.segments.size(); ++i) {
    QColor colour = secondaryTextColor(palette);
    if (model_.hasThreshold) colour = model_.segments[i].above ? systemOrange(palette) : systemGreen(palette);
    QPen pen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (segments_[i]->pen() != pen) segments_[i]->setPen(pen);
  }
}

QStringList LatencyChartView::xLabels() const { return x_->categoriesLabels(); }
QStringList LatencyChartView::yLabels() const { return y_->categoriesLabels(); }

int LatencyChartView::visibleSegments() const {
  return static_cast<int>(std::count_if(segments_.begin(), segments_.end(),
                                        [](const QLineSeries* series) { return series->count() > 0; }));
}

QColor LatencyChartView::segmentColor(int index) const {
  if (index < 0 || index >= static_cast<int>(segments_.size())) return {};
  return segments_[static_cast<std::size_t>(index)]->pen().color();
}

// Goes from axis values to chart coordinates and then to the scene's, which drawBackground()
// paints in. positionOf() takes one step more, to the view's.
QPointF LatencyChartView::scenePoint(double seconds, double ms) const {
  return chart_->mapToScene(chart_->mapToPosition(QPointF(seconds, ms), anchor_));
}

QPointF LatencyChartView::positionOf(double seconds, double ms) const {
  return mapFromScene(scenePoint(seconds, ms));
}

void LatencyChartView::drawBackground(QPainter* painter, const QRectF& rect) {
  QChartView::drawBackground(painter, rect);
  const QRectF plot = chart_->mapToScene(chart_->plotArea()).boundingRect();
  painter->save();
  // One pixel more on each side keeps a 2 px mark at the very edge of the range whole. Marks older
  // than the window and rules above the top value are clipped away.
  painter->setClipRect(plot.adjusted(-1, 0, 1, 0));
  painter->setRenderHint(QPainter::Antialiasing);
  const QColor red = systemRed(palette());
  QColor faintRed = red;
  faintRed.setAlphaF(0.16f);
  for (const Date time : model_.lost) {
    const double seconds = -secondsBetween(time, model_.end);
    const QPointF bottom = scenePoint(seconds, 0);
    painter->setPen(QPen(faintRed, 2, Qt::SolidLine, Qt::FlatCap));
    painter->drawLine(bottom, scenePoint(seconds, model_.top));
    painter->setPen(QPen(red, 2, Qt::SolidLine, Qt::FlatCap));
    // The solid foot covers the lowest tenth of the faint full-height mark: with a top of 200 ms
    // it reaches 20 ms.
    painter->drawLine(bottom, scenePoint(seconds, model_.top * 0.1));
  }
  const auto rule = [&](double ms, QColor colour, QList<qreal> dashes) {
    QPen pen(colour, 1, Qt::CustomDashLine, Qt::FlatCap);
    pen.setDashPattern(dashes);
    painter->setPen(pen);
    // Only the height is taken from the mapping, so the time passed doesn't matter; the rule spans
    // the plot's width.
    const double y = scenePoint(0, ms).y();
    painter->drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
  };
  if (model_.usualMs) {
    QColor colour = secondaryTextColor(palette());
    // Scales the alpha rather than setting it, as the secondary colour may be translucent already:
    // 0.5 becomes 0.35.
    colour.setAlphaF(colour.alphaF() * 0.7f);
    rule(*model_.usualMs, colour, {3, 3});
  }
  if (model_.slowAboveMs) {
    QColor colour = systemOrange(palette());
    colour.setAlphaF(0.55f);
    rule(*model_.slowAboveMs, colour, {2, 3});
  }
  painter->restore();
}

void LatencyChartView::changeEvent(QEvent* event) {
  QChartView::changeEvent(event);
  // The axes and series hold their brushes and pens as set, so they don't follow a new palette by
  // themselves.
  if (event->type() == QEvent::PaletteChange) restyle();
}

void LatencyChartView::restyle() {
  const QPalette& palette = this->palette();
  setBackgroundBrush(palette.window());
  QColor grid = palette.color(QPalette::WindowText);
  grid.setAlphaF(0.12f);
  for (QCategoryAxis* axis : {x_, y_}) {
    axis->setLabelsBrush(secondaryTextColor(palette));
    axis->setTitleBrush(secondaryTextColor(palette));
    axis->setGridLinePen(QPen(grid, 1));
  }
  recolourSegments();
}

HopChart::HopChart(HopID hop, QWidget* parent)
    : QWidget(parent),
      hop_(hop),
      name_(plainLabel(this, 13, QFont::DemiBold)),
      state_(plainLabel(this, 11)),
      chart_(new LatencyChartView(this)),
      summary_(plainLabel(this, 11)) {
  // Opened from the keyboard, the detail's focus is here, a chart: its name says the hop and its state,
  // its description the figures and what the chart shows.
  setAccessibleRole(this, AccessibleRole::chart);
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);

  auto* header = new QHBoxLayout;
  header->addWidget(name_, 0, Qt::AlignBaseline);
  header->addStretch(1);
  header->addWidget(state_, 0, Qt::AlignBaseline);
  layout->addLayout(header);

  // The figures stand two to a line: at their widest ("no answer", "learning…", "1800 of 1800") three
  // don't fit the card's width.
  auto* figures = new QGridLayout;
  figures->setHorizontalSpacing(18);
  figures->setVerticalSpacing(8);
  // Sets how many figure labels exist for the card's life; apply() hides those the model has no
  // figure for and shows none beyond them.
  const int count = hop == HopID::dns ? 4 : 3;
  constexpr int columns = 2;
  for (int i = 0; i < count; ++i) {
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    Figure figure{plainLabel(this, 11), plainLabel(this, 15, QFont::DemiBold)};
    column->addWidget(figure.label);
    column->addWidget(figure.value);
    // Fills row by row: figures 0 and 1 go to the first row, 2 and 3 to the second.
    figures->addLayout(column, i / columns, i % columns);
    figures_.push_back(figure);
  }
  // The empty column after the last one takes the spare width, which keeps the figures together at
  // the left.
  figures->setColumnStretch(columns, 1);
  layout->addLayout(figures);

  layout->addWidget(chart_);

  auto* legend = new QHBoxLayout;
  legend->setSpacing(12);
  // Each kind gets one hidden entry in this fixed order; apply() shows those the model's legend
  // names, whatever order it lists them in.
  for (const auto kind : {LegendItem::Swatch::usualLine, LegendItem::Swatch::slowLine, LegendItem::Swatch::lostBar,
                          LegendItem::Swatch::none}) {
    auto* item = new QWidget(this);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    if (kind != LegendItem::Swatch::none) row->addWidget(new Swatch(kind, item), 0, Qt::AlignVCenter);
    QLabel* text = plainLabel(item, 10);
    row->addWidget(text);
    legend->addWidget(item);
    item->hide();
    legend_.push_back({kind, item, text});
  }
  legend->addStretch(1);
  layout->addLayout(legend);

  summary_->setWordWrap(true);
  layout->addWidget(summary_);
  restyle();
}

void HopChart::apply(const HopChartModel& model) {
  // The flag lets the first model through even when it equals the default-constructed one.
  if (applied_ && model == model_) return;
  // Must be worked out before model_ is overwritten below, or the status would be compared with
  // itself.
  const bool restatus = !applied_ || model.status != model_.status;
  applied_ = true;
  model_ = model;
  setTextIfChanged(name_, model.name);
  setTextIfChanged(state_, model.statePhrase);
  for (std::size_t i = 0; i < figures_.size(); ++i) {
    const bool shown = i < model.figures.size();
    figures_[i].label->setVisible(shown);
    figures_[i].value->setVisible(shown);
    if (!shown) continue;
    setTextIfChanged(figures_[i].label, model.figures[i].label);
    setTextIfChanged(figures_[i].value, model.figures[i].value);
    const QString help = QString::fromStdString(model.figures[i].help);
    figures_[i].label->setToolTip(help);
    figures_[i].value->setToolTip(help);
  }
  chart_->apply(model);
  for (auto& entry : legend_) {
    const auto item = std::find_if(model.legend.begin(), model.legend.end(),
                                   [&](const LegendItem& legendItem) { return legendItem.swatch == entry.swatch; });
    entry.item->setVisible(item != model.legend.end());
    if (item != model.legend.end()) setTextIfChanged(entry.text, item->text);
  }
  setTextIfChanged(summary_, model.summary);
  // The colour depends only on status and palette; restyle() covers a palette change.
  if (restatus) setTextColour(state_, statusTextColor(model.status, palette()));

  // The card holds the keyboard focus for the whole chart, so what is spoken has to be renewed
  // with each changed model.
  const SpokenText spoken = spokenChart(model);
  setAccessibleNameIfChanged(this, QString::fromStdString(spoken.name));
  setAccessibleDescriptionIfChanged(this, QString::fromStdString(spoken.description));
}

void HopChart::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) restyle();
}

// Leaves out the chart view, which gets its own palette event. The constructor calls this too,
// before a model has come, and then the default model's status gives the colour.
void HopChart::restyle() {
  const QPalette& palette = this->palette();
  const QColor secondary = secondaryTextColor(palette);
  setTextColour(state_, statusTextColor(model_.status, palette));
  for (const auto& figure : figures_) setTextColour(figure.label, secondary);
  for (const auto& entry : legend_) setTextColour(entry.text, secondary);
  setTextColour(summary_, secondary);
}

}  // namespace pulsebay::app
