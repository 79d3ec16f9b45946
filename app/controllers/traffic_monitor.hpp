#pragma once
// While the panel is open: the primary interface's total rate, the three applications that move the
// most data, and the five busiest connections of one application the user expands. It has no timer:
// the application model ticks it with every engine snapshot, and a tick starts one sample (two
// pulsebay-nettop runs at once) when none is running. Rates come from two successive samples.
// Main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>

#include <QIcon>
#include <QObject>
#include <QPointer>

#include "controllers/desktop_entry_lookup.hpp"
#include "controllers/tool_runner.hpp"
#include "engine/interface_counters.hpp"
#include "tools/nettop_parser.hpp"
#include "tools/traffic_rates.hpp"

namespace pulsebay::app {

struct TrafficRow {
  std::int32_t pid = 0;
  std::string name;  // the application's name, else the process name from the sample
  QIcon icon;        // null when the process is no desktop application
  Rate rate;
};

struct TrafficDisplay {
  std::optional<Rate> total;  // the interface's bytes per second in and out
  std::vector<TrafficRow> rows;  // at most three, busiest first
  std::optional<std::int32_t> expanded;  // the application whose connections are shown
  std::vector<std::pair<ConnectionBytes, Rate>> connections;  // at most five, busiest first
  bool measured = false;     // a per-process rate was computed since the panel opened
  bool unavailable = false;  // the last per-process sample was unreadable
  bool toolMissing = false;  // pulsebay-nettop was found nowhere: nothing is sampled, only the total
};

// The traffic monitor's ways into the system, each replaceable in tests.
struct TrafficMonitorSeams {
  ToolRunner runTool = oneShotToolRunner();
  std::string nettopPath;  // bundledToolPath's; empty: none was found, nothing is sampled
  std::function<std::optional<InterfaceCounters::Bytes>(std::string_view)> readCounters = InterfaceCounters::read;
  // The desktop application of a pid: its name and icon.
  std::function<std::optional<std::pair<std::string, QIcon>>(std::int32_t)> application;
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};


class TrafficMonitor : public QObject {
  Q_OBJECT

 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds sampleLimit{5};
  static constexpr const char* toolName = "pulsebay-nettop";

  explicit TrafficMonitor(asio::any_io_executor executor, TrafficMonitorSeams seams = TrafficMonitorSeams(),
                          QObject* parent = nullptr);
  ~TrafficMonitor() override;

  const TrafficDisplay& display() const { return display_; }
  bool isOpen() const { return open_; }
  // A sample is running.
  bool sampling() const { return running_.has_value(); }
  // The panel sets it when it is shown; close() clears it.
  void setOpen(bool open) { open_ = open; }

  // Per engine snapshot, with the primary interface.
  void tick(const std::optional<std::string>& interface);
  // The panel went away: stop sampling, forget the samples, empty the display.
  void close();
  // Expands one application's connections, or collapses them when it is the expanded one.
  void toggle(std::int32_t pid);

 Q_SIGNALS:
  // Every change of the display, also one that leaves a field as it was.
  void displayChanged();

 private:
  struct InterfaceReading {
    std::string name;
    InterfaceCounters::Bytes bytes;
    Clock::time_point time;
  };
  struct ProcessSample {
    std::vector<ProcessBytes> list;
    Clock::time_point time;
  };
  struct ConnectionSample {
    std::int32_t pid = 0;
    std::vector<ConnectionBytes> list;
    Clock::time_point time;
  };
  struct Running {
    std::uint64_t id = 0;
    std::shared_ptr<asio::cancellation_signal> cancel;
  };

  void updateTotal(const std::optional<std::string>& interface, Clock::time_point now);
  static asio::awaitable<void> sample(QPointer<TrafficMonitor> self, std::uint64_t id, std::optional<std::int32_t> pid,
                                      ToolRunner runTool, std::string nettopPath);
  static asio::awaitable<std::optional<std::string>> readConnections(std::optional<std::int32_t> pid,
                                                                     ToolRunner runTool, std::string nettopPath);
  void apply(const std::optional<std::string>& processOutput, const std::optional<std::string>& connectionOutput,
             std::optional<std::int32_t> pid, Clock::time_point now);
  void cancelRunning();

  asio::any_io_executor executor_;
  TrafficMonitorSeams seams_;
  TrafficDisplay display_;
  bool open_ = false;
  std::optional<Running> running_;
  std::uint64_t nextID_ = 0;
  std::optional<InterfaceReading> lastInterface_;
  std::optional<ProcessSample> lastProcesses_;
  std::optional<ConnectionSample> lastConnections_;
};

}  // namespace pulsebay::app
