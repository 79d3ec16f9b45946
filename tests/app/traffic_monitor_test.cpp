/*
 * Drives a traffic monitor through fake seams: a scripted tool, a table of interface counters, a
 * table of applications and a clock the tests move by hand. A tick on an open monitor reads the
 * counters at once for the total and, unless a sample is still running, starts the tool for the
 * per-process rows. Rates are differences between two readings, so tests set the outputs, sample,
 * move the clock and sample again. Results arrive through the main thread's event loop, which is
 * why the tests wait with QTest instead of checking straight after a tick.
 */
#include "controllers/traffic_monitor.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "controllers/main_thread_executor.hpp"
#include "viewmodels/traffic_section_model.hpp"
#include "fake_tool_runner.hpp"

namespace pulsebay::app {
namespace {

using namespace std::chrono_literals;
using Clock = TrafficMonitor::Clock;

// nettop's per-process output with `bytes` in and a tenth of it out per process.
std::string processes(std::initializer_list<std::pair<const char*, std::uint64_t>> rows) {
  // The header comes first and each line ends in a comma, so {"browser.20", 1000} becomes
  // "browser.20,1000,100,". The outgoing count is an integer division.
  std::string text = ",bytes_in,bytes_out,\n";
  for (const auto& [label, bytes] : rows) text += std::string(label) + "," + std::to_string(bytes) + "," +
                                                 std::to_string(bytes / 10) + ",\n";
  return text;
}

// Holds the state that the fake seams read. Tests change these members between ticks, and the
// monitor sees the new values at its next read.
class TrafficMonitorTest : public ::testing::Test {
 protected:
  // The answer is looked up when the tool is called, not when the test sets it up, so the outputs
  // may be replaced between samples.
  TrafficMonitorTest() : monitor_(mainThreadExecutor(), seams()) {
    tool_.answer = [this](const testing::FakeToolRunner::Call& call) -> std::optional<std::string> {
      // A run over all processes starts with -P; the run for one application's connections starts
      // with -L. An output that a test hasn't set is answered with nullopt, as if the run gave
      // nothing.
      const bool perProcess = !call.arguments.empty() && call.arguments.front() == "-P";
      if (perProcess) return processOutput_;
      return connectionOutput_;
    };
  }

  // The lambdas capture the fixture, which must therefore outlive any monitor built from these
  // seams. Calling this again gives a second monitor the same tool, counters and clock.
  TrafficMonitorSeams seams() {
    TrafficMonitorSeams seams;
    seams.runTool = tool_.runner();
    seams.nettopPath = "/opt/pulsebay/pulsebay-nettop";
    // An interface missing from the map stands for counters that can't be read.
    seams.readCounters = [this](std::string_view name) -> std::optional<InterfaceCounters::Bytes> {
      const auto found = counters_.find(std::string(name));
      if (found == counters_.end()) return std::nullopt;
      return found->second;
    };
    seams.application = [this](std::int32_t pid) -> std::optional<std::pair<std::string, QIcon>> {
      const auto found = applications_.find(pid);
      if (found == applications_.end()) return std::nullopt;
      return std::pair{found->second, QIcon()};
    };
    seams.now = [this] { return now_; };
    return seams;
  }

  // One tick and, when it started one, its sample to the end.
  void tickAndSample(const std::optional<std::string>& interface = std::string("eth0")) {
    // The wait runs the event loop, where the sample's result is delivered, and ends at once if
    // the tick started no sample. A failed ASSERT leaves this helper but not the test that called
    // it.
    monitor_.tick(interface);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor_.sampling(); }, 5000));
  }

  // The order of these members matters. seams() runs while monitor_ is being constructed and
  // already uses tool_, so monitor_ comes last; it is also destroyed first, while the members its
  // seams point to still exist.
  testing::FakeToolRunner tool_;
  std::optional<std::string> processOutput_;
  std::optional<std::string> connectionOutput_;
  std::map<std::string, InterfaceCounters::Bytes> counters_{{"eth0", {1000, 100}}, {"wlan0", {0, 0}}};
  std::map<std::int32_t, std::string> applications_{{20, "Web Browser"}};
  Clock::time_point now_ = Clock::time_point(1000s);
  TrafficMonitor monitor_;
};

TEST_F(TrafficMonitorTest, ClosedMonitorDoesNothing) {
  monitor_.tick(std::string("eth0"));
  // Gives a wrongly started run time to show up before the calls are checked.
  QTest::qWait(20);
  EXPECT_TRUE(tool_.calls.empty());
  EXPECT_FALSE(monitor_.display().total);
}

TEST_F(TrafficMonitorTest, RowsAndTotalNeedTwoReadings) {
  monitor_.setOpen(true);
  processOutput_ = processes({{"browser.20", 1000}, {"sync.30", 5000}, {"idle.40", 100}, {"mail.50", 100}});
  tickAndSample();
  ASSERT_EQ(tool_.calls.size(), 1u);  // no expanded application: one nettop run
  EXPECT_EQ(tool_.calls[0].executable, "/opt/pulsebay/pulsebay-nettop");
  EXPECT_EQ(tool_.calls[0].arguments, (std::vector<std::string>{"-P", "-L", "1", "-x", "-J", "bytes_in,bytes_out"}));
  EXPECT_EQ(tool_.calls[0].limit, Clock::duration(5s));
  // The first sample has nothing to subtract from, so it yields neither a total nor rows and
  // doesn't count as measured.
  EXPECT_FALSE(monitor_.display().total);
  EXPECT_TRUE(monitor_.display().rows.empty());
  EXPECT_FALSE(monitor_.display().measured);

  // Over these 2 seconds the interface gains 2000 bytes in and 400 out, so 1000 and 200 a second.
  // The browser gains 20000 in and, at a tenth, 2000 out: 10000 and 1000 a second.
  now_ += 2s;
  counters_["eth0"] = {3000, 500};
  processOutput_ = processes({{"browser.20", 21000}, {"sync.30", 7000}, {"idle.40", 100}, {"mail.50", 1100}});
  tickAndSample();
  ASSERT_TRUE(monitor_.display().total);
  EXPECT_EQ(*monitor_.display().total, (Rate{1000, 200}));
  const auto& rows = monitor_.display().rows;
  ASSERT_EQ(rows.size(), 3u);  // the idle process is left out
  EXPECT_EQ(rows[0].pid, 20);
  EXPECT_EQ(rows[0].name, "Web Browser");  // the desktop application's name
  EXPECT_EQ(rows[0].rate, (Rate{10000, 1000}));
  EXPECT_EQ(rows[1].name, "sync");  // no application: the process name
  EXPECT_EQ(rows[2].name, "mail");
  EXPECT_TRUE(monitor_.display().measured);
}

TEST_F(TrafficMonitorTest, TickDuringASampleUpdatesTheTotalOnly) {
  monitor_.setOpen(true);
  processOutput_ = processes({{"browser.20", 1000}});
  // Keeps the tool's answer back, so the sample is still running at the second tick.
  tool_.hold = true;
  monitor_.tick(std::string("eth0"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return tool_.calls.size() == 1; }, 5000));
  now_ += 1s;
  counters_["eth0"] = {2000, 100};
  monitor_.tick(std::string("eth0"));
  QTest::qWait(20);
  EXPECT_EQ(tool_.calls.size(), 1u);
  ASSERT_TRUE(monitor_.display().total);
  // The counter went from 1000 to 2000 in one second; the total doesn't wait for the held sample.
  EXPECT_EQ(monitor_.display().total->inPerSecond, 1000);
  // Lets the held run finish before the fixture is torn down.
  tool_.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tool_.finished == 1; }, 5000));
}

TEST_F(TrafficMonitorTest, TotalFollowsANewInterfaceOneTickLater) {
  monitor_.setOpen(true);
  processOutput_ = processes({{"browser.20", 1000}});
  tickAndSample("eth0");
  now_ += 1s;
  counters_["eth0"] = {1500, 100};
  tickAndSample("eth0");
  ASSERT_TRUE(monitor_.display().total);
  const Rate before = *monitor_.display().total;

  now_ += 1s;
  // The first reading of wlan0 can't be compared with eth0's counters: a difference between the
  // two would be meaningless. The old rate stays until wlan0 has two readings of its own.
  tickAndSample("wlan0");
  EXPECT_EQ(monitor_.display().total, before);  // kept for one tick
  now_ += 1s;
  counters_["wlan0"] = {400, 0};
  tickAndSample("wlan0");
  EXPECT_EQ(monitor_.display().total, (Rate{400, 0}));

  // Unlike a switch to a readable interface, this clears the total at once, and so does having no
  // interface.
  tickAndSample("missing0");  // counters that can't be read
  EXPECT_FALSE(monitor_.display().total);
  tickAndSample(std::nullopt);
  EXPECT_FALSE(monitor_.display().total);
}

TEST_F(TrafficMonitorTest, ExpandedApplicationShowsConnectionRatesFromItsSecondSample) {
  monitor_.setOpen(true);
  processOutput_ = processes({{"browser.20", 1000}});
  // Expanded before the tick, so the very first sample already makes two runs: one for all
  // processes and one for this pid.
  monitor_.toggle(20);
  connectionOutput_ = ",bytes_in,bytes_out,\nbrowser.20,1000,100,\ntcp4 10.0.0.2:5000<->192.0.2.1:443,1000,100,\n";
  tickAndSample();
  ASSERT_EQ(tool_.calls.size(), 2u);
  // The order of the two runs isn't part of the contract, so the connection run is picked by its
  // arguments.
  const auto& perConnection = tool_.calls[0].arguments.front() == "-P" ? tool_.calls[1] : tool_.calls[0];
  EXPECT_EQ(perConnection.arguments,
            (std::vector<std::string>{"-L", "1", "-x", "-n", "-p", "20", "-J", "bytes_in,bytes_out"}));
  EXPECT_TRUE(monitor_.display().connections.empty());  // the first sample only records

  // The connection gains 4000 bytes in and 200 out over 2 seconds: 2000 and 100 a second. The
  // browser.20 line above it is the process's own sum and must not appear as a connection.
  now_ += 2s;
  connectionOutput_ = ",bytes_in,bytes_out,\nbrowser.20,5000,100,\ntcp4 10.0.0.2:5000<->192.0.2.1:443,5000,300,\n";
  tickAndSample();
  ASSERT_EQ(monitor_.display().connections.size(), 1u);
  EXPECT_EQ(monitor_.display().connections[0].first.remoteHost, "192.0.2.1");
  EXPECT_EQ(monitor_.display().connections[0].second, (Rate{2000, 100}));

  // The process ended: nothing for its pid, so the list empties at the next sample.
  now_ += 2s;
  connectionOutput_ = ",bytes_in,bytes_out,\n";
  tickAndSample();
  EXPECT_TRUE(monitor_.display().connections.empty());

  // Output without the header empties the list and forgets the sample.
  connectionOutput_ = "garbage\n";
  tickAndSample();
  EXPECT_TRUE(monitor_.display().connections.empty());
}

// Expanding works on a closed monitor too. A second toggle of the same pid collapses it, another
// pid takes its place, and each of the three toggles signals one change.
TEST_F(TrafficMonitorTest, ToggleExpandsSwitchesAndCollapses) {
  QSignalSpy changed(&monitor_, &TrafficMonitor::displayChanged);
  monitor_.toggle(20);
  EXPECT_EQ(monitor_.display().expanded, 20);
  monitor_.toggle(30);
  EXPECT_EQ(monitor_.display().expanded, 30);
  monitor_.toggle(30);
  EXPECT_EQ(monitor_.display().expanded, std::nullopt);
  EXPECT_EQ(changed.count(), 3);
}

// A result for an application that was collapsed or switched meanwhile shows no connections.
TEST_F(TrafficMonitorTest, ConnectionsOfAnApplicationNoLongerExpandedAreDropped) {
  monitor_.setOpen(true);
  processOutput_ = processes({{"browser.20", 1000}});
  connectionOutput_ = ",bytes_in,bytes_out,\nbrowser.20,1000,100,\ntcp4 10.0.0.2:5000<->192.0.2.1:443,1000,100,\n";
  monitor_.toggle(20);
  tickAndSample();
  now_ += 2s;
  connectionOutput_ = ",bytes_in,bytes_out,\nbrowser.20,5000,100,\ntcp4 10.0.0.2:5000<->192.0.2.1:443,5000,300,\n";
  tool_.hold = true;
  monitor_.tick(std::string("eth0"));
  // Two runs from the first sample and two from this one, the latter both held.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tool_.calls.size() == 4; }, 5000));
  // Switches while the result for pid 20 is still on its way; that result would otherwise have two
  // readings and show a rate under pid 30.
  monitor_.toggle(30);
  tool_.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tool_.finished == 4; }, 5000));
  // A little more time in the event loop, so a late result would be seen.
  QTest::qWait(20);
  EXPECT_EQ(monitor_.display().expanded, 30);
  EXPECT_TRUE(monitor_.display().connections.empty());
}

// Our own speed test, whose process name the kernel cut to 15 bytes, is shown by a proper name, also
// when its scope is the application's own.
TEST_F(TrafficMonitorTest, OurSpeedTestIsNamedProperly) {
  // Makes the desktop lookup answer "Pulsebay" for this pid, to prove that the tool's own name
  // takes precedence over the application's.
  applications_[60] = "Pulsebay";
  monitor_.setOpen(true);
  processOutput_ = processes({{"pulsebay-netqua.60", 1000}});
  tickAndSample();
  now_ += 1s;
  processOutput_ = processes({{"pulsebay-netqua.60", 90000}});
  tickAndSample();
  ASSERT_EQ(monitor_.display().rows.size(), 1u);
  EXPECT_EQ(monitor_.display().rows[0].name, "Pulsebay speed test");
}

// The tool ran and found no process on the network: that is "Nothing is using the network.", not a
// failure.
TEST_F(TrafficMonitorTest, NothingOnTheNetworkIsMeasuredNotUnavailable) {
  monitor_.setOpen(true);
  // A header with no lines after it is a valid, empty sample. The second one completes the pair
  // that measured needs.
  processOutput_ = ",bytes_in,bytes_out,\n";
  tickAndSample();
  now_ += 1s;
  tickAndSample();
  EXPECT_FALSE(monitor_.display().unavailable);
  EXPECT_TRUE(monitor_.display().measured);
  EXPECT_TRUE(monitor_.display().rows.empty());
  const auto& display = monitor_.display();
  EXPECT_EQ(TrafficSection::sentence(TrafficSection::content(display.unavailable, display.measured, false)),
            "Nothing is using the network.");
}

TEST_F(TrafficMonitorTest, UnavailableSampleDropsEverythingUntilTwoGoodOnes) {
  monitor_.setOpen(true);
  processOutput_ = processes({{"browser.20", 1000}});
  tickAndSample();
  now_ += 1s;
  processOutput_ = processes({{"browser.20", 2000}});
  tickAndSample();
  ASSERT_FALSE(monitor_.display().rows.empty());

  // Three ways to fail: no output at all, a good header followed by a line that has no process and
  // pid, and a good line under a wrong header.
  for (const std::optional<std::string>& broken :
       {std::optional<std::string>(), std::optional<std::string>(",bytes_in,bytes_out,\nnot a process,1,1,\n"),
        std::optional<std::string>("no header\nbrowser.20,1,1,\n")}) {
    processOutput_ = broken;
    tickAndSample();
    EXPECT_TRUE(monitor_.display().unavailable);
    EXPECT_TRUE(monitor_.display().rows.empty());
  }

  // The 2000 bytes counted before the failures must be forgotten. Were they kept, this sample
  // would already give a rate, and one spanning the broken samples.
  processOutput_ = processes({{"browser.20", 5000}});
  tickAndSample();
  EXPECT_FALSE(monitor_.display().unavailable);
  EXPECT_TRUE(monitor_.display().rows.empty());  // only counts recorded
  now_ += 1s;
  processOutput_ = processes({{"browser.20", 6000}});
  tickAndSample();
  EXPECT_EQ(monitor_.display().rows.size(), 1u);
}

// Without pulsebay-nettop nothing is sampled and the section says what is missing, also after the
// panel closed and opened again; the interface's total needs no tool and is still measured.
TEST_F(TrafficMonitorTest, MissingToolSamplesNothingAndSaysSo) {
  // A separate monitor, because the path is taken from the seams at construction; an empty path is
  // how a missing tool is passed in.
  auto seams = this->seams();
  seams.nettopPath.clear();
  TrafficMonitor monitor(mainThreadExecutor(), std::move(seams));
  const auto sentence = [&] {
    const auto& d = monitor.display();
    return TrafficSection::sentence(TrafficSection::content(d.unavailable, d.measured, !d.rows.empty(), d.toolMissing));
  };
  const std::string_view missing =
      "Per-app traffic needs pulsebay-nettop, which isn't installed beside Pulsebay or on your PATH.";
  EXPECT_EQ(sentence(), missing);
  for (int opening = 0; opening < 2; ++opening) {
    monitor.setOpen(true);
    monitor.tick(std::string("eth0"));
    now_ += 2s;
    // The first tick of an opening records the counters, and 4000 more bytes over 2 seconds then
    // give 2000 a second. Adding to the count instead of setting it makes the same sum hold for
    // the second opening.
    counters_["eth0"].in += 4000;
    monitor.tick(std::string("eth0"));
    EXPECT_FALSE(monitor.sampling());
    ASSERT_TRUE(monitor.display().total);
    EXPECT_EQ(monitor.display().total->inPerSecond, 2000);
    EXPECT_EQ(sentence(), missing);
    monitor.close();
    EXPECT_EQ(sentence(), missing);
  }
  QTest::qWait(20);
  EXPECT_TRUE(tool_.calls.empty());
}

TEST_F(TrafficMonitorTest, ClosingDuringASampleDropsItsResultAndStartsOver) {
  monitor_.setOpen(true);
  processOutput_ = processes({{"browser.20", 1000}});
  tickAndSample();
  now_ += 1s;
  processOutput_ = processes({{"browser.20", 9000}});
  tool_.hold = true;
  monitor_.tick(std::string("eth0"));
  // One run from the finished sample and one that is now held.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tool_.calls.size() == 2; }, 5000));
  monitor_.close();
  EXPECT_FALSE(monitor_.isOpen());
  // The answer arrives after the close and must not bring back rows, the total or the measured
  // flag.
  tool_.release();
  QTest::qWait(50);
  EXPECT_FALSE(monitor_.display().measured);
  EXPECT_TRUE(monitor_.display().rows.empty());
  EXPECT_FALSE(monitor_.display().total);

  // Reopened: the first sample only records again.
  tool_.hold = false;
  // The tool still reports 9000 bytes. If the 1000 from before the close had survived, this sample
  // would produce a row.
  monitor_.setOpen(true);
  tickAndSample();
  EXPECT_TRUE(monitor_.display().rows.empty());
  EXPECT_FALSE(monitor_.display().measured);
}

}  // namespace
}  // namespace pulsebay::app
