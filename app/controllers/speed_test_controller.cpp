/*
 * A run marks the display as started, spawns a detached coroutine on the executor and returns. The
 * coroutine raises the engine's flag, awaits the tool, lowers the flag and writes the outcome back
 * through setDisplay, which signals only a value that differs. A set startedAt also keeps a second
 * run from starting, so the coroutine clears it on success and failure alike.
 */
#include "controllers/speed_test_controller.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>


namespace pulsebay::app {

SpeedTestController::SpeedTestController(asio::any_io_executor executor, ToolRunner runTool, std::string toolPath,
                                         Now now, QObject* parent)
    : QObject(parent),
      executor_(std::move(executor)),
      runTool_(std::move(runTool)),
      toolPath_(std::move(toolPath)),
      now_(std::move(now)) {
  display_.toolMissing = toolPath_.empty();
}

void SpeedTestController::setDisplay(SpeedTestDisplay display) {
  if (display == display_) return;
  display_ = std::move(display);
  Q_EMIT displayChanged();
}

void SpeedTestController::run() {
  if (display_.startedAt || display_.toolMissing) return;
  auto display = display_;
  display.startedAt = now_();
  display.failed = false;
  setDisplay(std::move(display));
  // The task gets a copy of setRunning_ as it is now; one set later doesn't reach a run already
  // started.
  asio::co_spawn(executor_, runTask(QPointer<SpeedTestController>(this), setRunning_, runTool_, toolPath_),
                 asio::detached);
}

// The engine's flag spans the whole run of the tool. The task keeps what it needs itself, so that a
// controller destroyed meanwhile (the application quitting) only loses the result.
asio::awaitable<void> SpeedTestController::runTask(QPointer<SpeedTestController> self, SetRunning setRunning,
                                                   ToolRunner runTool, std::string toolPath) {
  if (setRunning) co_await setRunning(true);
  const auto output = co_await runTool(toolPath, {}, timeLimit);
  if (setRunning) co_await setRunning(false);
  if (!self) co_return;
  auto display = self->display_;
  // Absent output and output without a readable summary both count as failed; the previous result
  // and its time then stay in the display.
  const auto summary = output ? SpeedTestSummary::fromOutput(*output) : std::nullopt;
  if (summary) {
    display.last = summary;
    display.lastAt = self->now_();
  } else {
    display.failed = true;
  }
  display.startedAt.reset();
  self->setDisplay(std::move(display));
}

}  // namespace pulsebay::app
