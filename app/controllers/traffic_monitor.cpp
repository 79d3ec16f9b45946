/*
 * Turns successive byte counts into rates by keeping the previous reading of each kind with its
 * time. A tick updates the interface total at once, then spawns a sample that awaits the tool runs
 * and hands their outputs to apply, which compares them with the kept readings, stores the new
 * ones and signals. running_ allows one sample at a time, and its id tells a finished sample
 * whether its result is still wanted. Closing cancels the sample and drops the readings, so
 * reopening starts from a new baseline.
 */
#include "controllers/traffic_monitor.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include "viewmodels/traffic_section_model.hpp"

namespace pulsebay::app {

namespace {

// Keeps the fraction: 1500 ms gives 1.5, not 1.
double secondsBetween(TrafficMonitor::Clock::time_point earlier, TrafficMonitor::Clock::time_point later) {
  return std::chrono::duration<double>(later - earlier).count();
}

// The desktop application of a pid through the process's unit and its desktop entry.
std::function<std::optional<std::pair<std::string, QIcon>>(std::int32_t)> desktopApplications() {
  // Shared, so that copies of the returned function use the same lookup.
  auto lookup = std::make_shared<DesktopEntryLookup>();
  return [lookup](std::int32_t pid) -> std::optional<std::pair<std::string, QIcon>> {
    const auto entry = lookup->lookup(pid);
    if (!entry) return std::nullopt;
    return std::pair{entry->name, DesktopEntryLookup::icon(entry->icon)};
  };
}

std::vector<std::string> processArguments() { return {"-P", "-L", "1", "-x", "-J", "bytes_in,bytes_out"}; }

std::vector<std::string> connectionArguments(std::int32_t pid) {
  return {"-L", "1", "-x", "-n", "-p", std::to_string(pid), "-J", "bytes_in,bytes_out"};
}

}  // namespace

TrafficMonitor::TrafficMonitor(asio::any_io_executor executor, TrafficMonitorSeams seams, QObject* parent)
    : QObject(parent), executor_(std::move(executor)), seams_(std::move(seams)) {
  if (!seams_.application) seams_.application = desktopApplications();
  display_.toolMissing = seams_.nettopPath.empty();
}

TrafficMonitor::~TrafficMonitor() { cancelRunning(); }

// Emitting only asks the task to stop. Dropping running_ is needed as well: a sample that finishes
// all the same then finds no matching id and discards its result.
void TrafficMonitor::cancelRunning() {
  if (running_) running_->cancel->emit(asio::cancellation_type::terminal);
  running_.reset();
}

void TrafficMonitor::tick(const std::optional<std::string>& interface) {
  if (!open_) return;
  // Comes before the checks below, so the total goes on updating while a sample runs and when the
  // tool is missing.
  updateTotal(interface, seams_.now());
  if (display_.toolMissing) return;  // the interface's total is all there is to measure
  if (running_) return;  // one sample at a time
  // Ids aren't reused: if closing cancels sample 1 and reopening starts sample 2, a late result of
  // 1 can't pass for that of 2.
  const auto id = ++nextID_;
  auto cancel = std::make_shared<asio::cancellation_signal>();
  running_ = Running{id, cancel};
  // The completion handler keeps the signal alive until the task is over: its slot is in use until then.
  asio::co_spawn(executor_, sample(QPointer<TrafficMonitor>(this), id, display_.expanded, seams_.runTool, seams_.nettopPath),
                 asio::bind_cancellation_slot(cancel->slot(), [cancel](std::exception_ptr) {}));
}

void TrafficMonitor::updateTotal(const std::optional<std::string>& interface, Clock::time_point now) {
  const auto bytes = interface ? seams_.readCounters(*interface) : std::nullopt;
  if (!bytes) {
    lastInterface_.reset();
    display_.total.reset();
    Q_EMIT displayChanged();
    return;
  }
  // A rate needs two readings of the same interface. After a change from eth0 to wlan0 the first
  // wlan0 reading only becomes the baseline, and the next tick computes from it.
  if (lastInterface_ && lastInterface_->name == *interface) {
    display_.total = TrafficRates::interfaceRate({lastInterface_->bytes.in, lastInterface_->bytes.out},
                                                 {bytes->in, bytes->out}, secondsBetween(lastInterface_->time, now));
    Q_EMIT displayChanged();
  }
  lastInterface_ = InterfaceReading{*interface, *bytes, now};
}

asio::awaitable<void> TrafficMonitor::sample(QPointer<TrafficMonitor> self, std::uint64_t id,
                                             std::optional<std::int32_t> pid, ToolRunner runTool,
                                             std::string nettopPath) {
  using namespace asio::experimental::awaitable_operators;
  auto processes = runTool(nettopPath, processArguments(), sampleLimit);
  auto connections = readConnections(pid, runTool, nettopPath);
  // An awaitable does nothing until it is awaited; && starts both here and resumes when both are
  // done, so the two runs overlap instead of adding up their times.
  auto [processOutput, connectionOutput] = co_await (std::move(processes) && std::move(connections));
  // Dropped when the monitor is gone, or when this sample was cancelled (the panel closed).
  if (!self || !self->running_ || self->running_->id != id) co_return;
  self->apply(processOutput, connectionOutput, pid, self->seams_.now());
}

asio::awaitable<std::optional<std::string>> TrafficMonitor::readConnections(std::optional<std::int32_t> pid,
                                                                           ToolRunner runTool, std::string nettopPath) {
  // With nothing expanded this ends at once without starting a tool, and the process run alone
  // decides how long the sample takes.
  if (!pid) co_return std::nullopt;
  // Built before the co_await: g++ 12 can't keep an initializer list's array across a suspension.
  std::vector<std::string> arguments = connectionArguments(*pid);
  co_return co_await runTool(nettopPath, std::move(arguments), sampleLimit);
}

void TrafficMonitor::apply(const std::optional<std::string>& processOutput,
                           const std::optional<std::string>& connectionOutput, std::optional<std::int32_t> pid,
                           Clock::time_point now) {
  // Cleared before anything can return, since a tick starts no new sample while it is set.
  running_.reset();
  if (!open_) return;
  const auto reading = NettopParser::parse(processOutput);
  if (reading.isUnavailable()) {
    display_.unavailable = true;
    display_.rows.clear();
    display_.connections.clear();
    // Without a baseline, the first readable sample after a failure only stores its list; rows
    // come back with the second.
    lastProcesses_.reset();
    lastConnections_.reset();
    Q_EMIT displayChanged();
    return;
  }
  display_.unavailable = false;
  // The first sample after opening has nothing to compare with, so rows and measured stay as they
  // are.
  if (lastProcesses_) {
    std::vector<TrafficRow> rows;
    for (const auto& [process, rate] : TrafficRates::processRates(lastProcesses_->list, *reading.processes, TrafficSection::shownApplications,
                                                                 secondsBetween(lastProcesses_->time, now))) {
      TrafficRow row{process.pid, process.name, QIcon(), rate};
      // Our own tools take their name from TrafficSection and skip the desktop lookup. A process
      // without a named application keeps the sample's process name and a null icon.
      if (const auto own = TrafficSection::ownToolName(process.name)) {
        row.name = std::string(*own);
      } else if (auto application = seams_.application(process.pid);
                 application && !application->first.empty()) {
        row.name = std::move(application->first);
        row.icon = std::move(application->second);
      }
      rows.push_back(std::move(row));
    }
    display_.rows = std::move(rows);
    display_.measured = true;
  }
  lastProcesses_ = ProcessSample{*reading.processes, now};

  // pid is the application expanded when the sample began, and the user may have toggled since:
  // connections read for 40 are ignored once 52 is expanded.
  if (pid && display_.expanded == pid) {
    if (connectionOutput && NettopParser::hasHeader(*connectionOutput)) {
      auto all = NettopParser::parseConnections(*connectionOutput);
      // A header without entries for the pid is a valid empty list and still becomes the next
      // baseline; output without a header clears the connections and their baseline instead.
      auto list = all.contains(*pid) ? std::move(all[*pid]) : std::vector<ConnectionBytes>{};
      if (lastConnections_ && lastConnections_->pid == *pid) {
        display_.connections = TrafficRates::connectionRates(lastConnections_->list, list, 5,
                                                             secondsBetween(lastConnections_->time, now));
      }
      lastConnections_ = ConnectionSample{*pid, std::move(list), now};
    } else {
      display_.connections.clear();
      lastConnections_.reset();
    }
  }
  Q_EMIT displayChanged();
}

void TrafficMonitor::close() {
  open_ = false;
  cancelRunning();
  lastInterface_.reset();
  lastProcesses_.reset();
  lastConnections_.reset();
  // This also collapses the expanded application and resets toolMissing, which therefore has to be
  // derived again.
  display_ = TrafficDisplay{};
  display_.toolMissing = seams_.nettopPath.empty();
  Q_EMIT displayChanged();
}

void TrafficMonitor::toggle(std::int32_t pid) {
  if (display_.expanded == pid) {
    display_.expanded.reset();
  } else {
    display_.expanded = pid;
  }
  // The shown connections and their baseline belong to the former choice. A newly expanded
  // application needs two samples of its own before rates appear.
  display_.connections.clear();
  lastConnections_.reset();
  Q_EMIT displayChanged();
}

}  // namespace pulsebay::app
