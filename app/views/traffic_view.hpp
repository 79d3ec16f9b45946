#pragma once
// The panel's traffic section: a heading with the interface's total rate, then a state sentence or
// one row per busy application (icon, name, rates, chevron). A click on a row asks the traffic
// monitor to expand or collapse it; an expanded row lists its busiest connections. Rows are kept by
// process id and updated in place.

#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>

#include "viewmodels/traffic_section_model.hpp"

class QLabel;
class QVBoxLayout;

namespace pulsebay::app {

class TrafficAppRow;
class TrafficMonitor;
struct TrafficDisplay;

class TrafficView : public QWidget {
  Q_OBJECT
 public:
  // Follows the monitor's display; a click toggles a row in the monitor.
  explicit TrafficView(TrafficMonitor& monitor, QWidget* parent = nullptr);
  // Unbound: shows what apply() gives and emits toggleRequested.
  explicit TrafficView(QWidget* parent = nullptr);
  ~TrafficView() override;

  void apply(const TrafficDisplay& display);

  QLabel* totalLabel() const { return total_; }
  QLabel* stateLabel() const { return state_; }
  // The row of a process, or null; for tests.
  TrafficAppRow* row(std::int32_t pid) const;

 Q_SIGNALS:
  void toggleRequested(std::int32_t pid);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void placeRows(const TrafficDisplay& display);

  QLabel* total_;
  QLabel* state_;
  QVBoxLayout* rowsLayout_;
  QWidget* content_;
  std::map<std::int32_t, TrafficAppRow*> rows_;
};

}  // namespace pulsebay::app
