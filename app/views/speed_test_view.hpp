#pragma once
// The panel's speed-test section: a heading with the run button, or a spinner and the seconds since
// the test started; the last result and its details, or what the test measures; and a sentence when
// the last attempt did not finish. It shows the speed-test controller's display and asks it to run.

#include <QTimer>
#include <QWidget>

#include <functional>

#include "model/date.hpp"
#include "viewmodels/speed_test_section_model.hpp"
#include "views/keyboard_focus.hpp"

class QLabel;
class QPushButton;

namespace pulsebay::app {

class BusySpinner;
class SpeedTestController;
struct SpeedTestDisplay;

class SpeedTestView : public QWidget {
  Q_OBJECT
 public:
  // Follows the controller's display; the button runs a test.
  explicit SpeedTestView(SpeedTestController& controller, QWidget* parent = nullptr);
  // Unbound: shows what apply() gives and emits runRequested.
  explicit SpeedTestView(QWidget* parent = nullptr);

  void apply(const SpeedTestDisplay& display);
  // The clock the running row counts with; the system clock by default.
  void setClock(std::function<Date()> now);

  const SpeedTestSectionModel& model() const { return model_; }
  QPushButton* runButton() const { return run_; }
  QLabel* runningLabel() const { return runningText_; }
  // What says a test runs (the spinner and its seconds); the focus waits there meanwhile.
  QWidget* runningStatus() const { return running_; }
  QLabel* resultLabel() const { return result_; }
  QLabel* failureLabel() const { return failure_; }
  bool ticking() const { return tick_.isActive(); }

 Q_SIGNALS:
  void runRequested();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refresh();
  void scheduleTick();

  // The width of the lines under the heading: the panel's (340) less the section's margins.
  static constexpr int linesWidth = 340 - 2 * 14;

  std::optional<Date> startedAt_;
  std::optional<SpeedTestSummary> last_;
  std::optional<std::string> lastAtText_;
  bool failed_ = false;
  bool toolMissing_ = false;
  std::function<Date()> now_;
  SpeedTestSectionModel model_;
  QTimer tick_;
  SectionFocus focus_;

  QPushButton* run_;
  QWidget* running_;
  BusySpinner* spinner_;
  QLabel* runningText_;
  QLabel* result_;
  QLabel* detail_;
  QLabel* caption_;
  QLabel* missingTool_;
  QLabel* failure_;
  QWidget* room_;
  int captionRoom_ = 0;
};

}  // namespace pulsebay::app
