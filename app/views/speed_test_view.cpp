#include "views/speed_test_view.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "controllers/speed_test_controller.hpp"
#include "viewmodels/section_texts.hpp"
#include "views/accessible_roles.hpp"
#include "views/busy_spinner.hpp"
#include "views/keyboard_focus.hpp"
#include "views/section_style.hpp"

namespace pulsebay::app {

using sectionStyle::qt;
using sectionStyle::Tone;

SpeedTestView::SpeedTestView(SpeedTestController& controller, QWidget* parent) : SpeedTestView(parent) {
  apply(controller.display());
  connect(&controller, &SpeedTestController::displayChanged, this,
          [this, &controller] { apply(controller.display()); });
  connect(this, &SpeedTestView::runRequested, &controller, [&controller] { controller.run(); });
}

SpeedTestView::SpeedTestView(QWidget* parent)
    : QWidget(parent), now_([] { return std::chrono::system_clock::now(); }), focus_(this) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 10, 14, 10);
  layout->setSpacing(6);

  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  header->addWidget(sectionStyle::heading(qt(texts::speedTest), this));
  header->addStretch(1);
  running_ = sectionStyle::area(this);  // its seconds follow a change between light and dark
  running_->setAccessibleName(qt(texts::speedTestRunning));
  // The button hides while the test runs: the focus waits here and comes back to it after.
  makeFocusStandIn(running_);
  auto* runningRow = new QHBoxLayout(running_);
  runningRow->setContentsMargins(0, 0, 0, 0);
  runningRow->setSpacing(6);
  spinner_ = new BusySpinner(12, running_);
  runningText_ = sectionStyle::label(QString(), 12, Tone::secondary, false, running_);
  runningRow->addWidget(spinner_);
  runningRow->addWidget(runningText_);
  header->addWidget(running_);
  run_ = new QPushButton(qt(texts::runSpeedTest), this);
  sectionStyle::makeSmall(run_);
  header->addWidget(run_);
  // The button is as wide as its longer title, so "Run again" stands where "Run speed test" was, and
  // the running row stands there too, the two as tall as the taller (the row with its ring's room).
  const int firstWidth = run_->sizeHint().width();
  run_->setText(qt(texts::runAgain));
  run_->setMinimumWidth(std::max(firstWidth, run_->sizeHint().width()));
  runningText_->setText(QStringLiteral("Running\u2026 0 s"));
  const int rowHeight = std::max(run_->sizeHint().height(), running_->sizeHint().height());
  runningText_->clear();
  running_->setFixedHeight(rowHeight);
  run_->setFixedHeight(rowHeight);
  layout->addLayout(header);

  // The caption, the result and the failure share an area as tall as what it shows, and never less
  // than the caption; while a test runs it keeps the height it had when the test started, so a start
  // moves nothing and the result takes its room when it comes.
  room_ = sectionStyle::area(this);
  auto* lines = new QVBoxLayout(room_);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(layout->spacing());
  result_ = sectionStyle::label(QString(), 12, Tone::primary, true, room_, QFont::Medium);
  detail_ = sectionStyle::label(QString(), 11, Tone::secondary, true, room_);
  caption_ = sectionStyle::label(qt(texts::speedTestCaption), 11, Tone::secondary, true, room_);
  missingTool_ = sectionStyle::label(qt(texts::speedTestToolMissing), 11, Tone::secondary, true, room_);
  failure_ = sectionStyle::label(qt(texts::speedTestFailed), 11, Tone::secondary, true, room_);
  for (QLabel* line : {result_, detail_, caption_, missingTool_, failure_}) lines->addWidget(line);
  for (QLabel* live : {result_, failure_}) setAccessibleRole(live, AccessibleRole::liveMessage);
  lines->addStretch(1);
  // The section is as wide as the panel (340) less its margins.
  captionRoom_ = caption_->heightForWidth(linesWidth);
  room_->setMinimumHeight(captionRoom_);
  layout->addWidget(room_);

  tick_.setSingleShot(true);
  connect(&tick_, &QTimer::timeout, this, &SpeedTestView::refresh);
  connect(run_, &QPushButton::clicked, this, &SpeedTestView::runRequested);
  refresh();
}

void SpeedTestView::apply(const SpeedTestDisplay& display) {
  startedAt_ = display.startedAt;
  last_ = display.last;
  lastAtText_ = display.lastAt ? std::optional(SpeedTestSection::shortTimeText(*display.lastAt)) : std::nullopt;
  failed_ = display.failed;
  toolMissing_ = display.toolMissing;
  refresh();
}

void SpeedTestView::setClock(std::function<Date()> now) {
  now_ = std::move(now);
  refresh();
}

void SpeedTestView::refresh() {
  const bool wasRunning = model_.running;
  model_ = SpeedTestSection::model(startedAt_, last_, lastAtText_, failed_, now_(), toolMissing_);
  if (model_.running != wasRunning) {
    // Measured before the lines change: what the area shows as the test starts.
    room_->setMinimumHeight(model_.running ? std::max(captionRoom_, room_->heightForWidth(linesWidth)) : captionRoom_);
  }
  const QString runningText = QString::fromStdString(model_.runningText);
  if (runningText_->text() != runningText) runningText_->setText(runningText);
  const QString buttonTitle = QString::fromStdString(model_.buttonTitle);
  if (run_->text() != buttonTitle) run_->setText(buttonTitle);
  // The one shown first takes the focus from the other before that one hides.
  if (model_.running) {
    running_->setVisible(true);
    focus_.hold(running_);
    run_->setVisible(false);
  } else {
    run_->setVisible(true);
    focus_.release();
    running_->setVisible(false);
  }
  showLiveMessage(result_, QString::fromStdString(model_.resultLine.value_or(std::string())),
                  model_.resultLine.has_value());
  detail_->setVisible(model_.resultLine.has_value() && !model_.detailLine.empty());
  const QString detail = QString::fromStdString(model_.detailLine);
  if (detail_->text() != detail) detail_->setText(detail);
  caption_->setVisible(model_.showsCaption);
  missingTool_->setVisible(model_.showsToolMissing);
  // A missing tool leaves the button in its place, disabled, with the reason as its description.
  if (run_->isEnabled() != model_.runEnabled) {
    run_->setEnabled(model_.runEnabled);
    run_->setAccessibleDescription(model_.runEnabled ? QString() : missingTool_->text());
  }
  showLiveMessage(failure_, failure_->text(), model_.showsFailure);
  scheduleTick();
}

// While a test runs, the seconds advance on the whole seconds since its start; the timer stops as
// soon as the display has no start any more.
void SpeedTestView::scheduleTick() {
  if (!startedAt_) {
    tick_.stop();
    return;
  }
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now_() - *startedAt_).count();
  const auto untilNext = since < 0 ? -since : 1000 - since % 1000;
  tick_.start(static_cast<int>(std::clamp<long long>(untilNext, 1, 1000)));
}

void SpeedTestView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (sectionStyle::isThemeChange(event)) sectionStyle::restyle(this);
}

}  // namespace pulsebay::app
