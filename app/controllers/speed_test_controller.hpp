#pragma once
// Runs the speed test (pulsebay-netquality) on the user's request, tells the engine while it runs, and
// keeps the last result for the speed-test section and the diagnostics report. Main thread only.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <QObject>
#include <QPointer>

#include "controllers/tool_runner.hpp"
#include "model/speed_test_summary.hpp"

namespace pulsebay::app {

struct SpeedTestDisplay {
  std::optional<std::chrono::system_clock::time_point> startedAt;  // while a test runs
  std::optional<SpeedTestSummary> last;                            // the last successful test
  std::optional<std::chrono::system_clock::time_point> lastAt;     // when it finished
  bool failed = false;                                             // the last test gave no result
  bool toolMissing = false;  // pulsebay-netquality was found nowhere: no test can run

  bool operator==(const SpeedTestDisplay&) const = default;
};

class SpeedTestController : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds timeLimit{90};
  static constexpr const char* toolName = "pulsebay-netquality";

  // Tells the engine whether a test runs; does nothing until the model sets it.
  using SetRunning = std::function<asio::awaitable<void>(bool)>;
  using Now = std::function<std::chrono::system_clock::time_point()>;

  explicit SpeedTestController(asio::any_io_executor executor, ToolRunner runTool = oneShotToolRunner(),
                               std::string toolPath = bundledToolPath(BundledTool::netquality),
                               Now now = [] { return std::chrono::system_clock::now(); }, QObject* parent = nullptr);

  const SpeedTestDisplay& display() const { return display_; }
  void setSetRunning(SetRunning setRunning) { setRunning_ = std::move(setRunning); }

  // Starts a test unless one runs or the tool is missing; returns at once.
  void run();

 Q_SIGNALS:
  // The display changed (a new value equal to the old one sends nothing).
  void displayChanged();

 private:
  static asio::awaitable<void> runTask(QPointer<SpeedTestController> self, SetRunning setRunning, ToolRunner runTool,
                                       std::string toolPath);
  void setDisplay(SpeedTestDisplay display);

  asio::any_io_executor executor_;
  ToolRunner runTool_;
  std::string toolPath_;
  Now now_;
  SetRunning setRunning_;
  SpeedTestDisplay display_;
};

}  // namespace pulsebay::app
