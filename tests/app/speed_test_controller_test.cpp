/*
 * Drives the speed test controller through whole runs on the Qt main loop, mostly with a fake tool
 * whose output and end the test decides. A run sets the start time at once, then a task switches
 * the engine flag on, runs the tool, switches the flag off and stores either a summary or a
 * failure. The tests watch this through display() and displayChanged, and through the events the
 * fake tool and the flag callback record. Later tests cover a missing tool, a controller destroyed
 * during a run and a real script.
 */
#include "controllers/speed_test_controller.hpp"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "controllers/main_thread_executor.hpp"
#include "fake_tool_runner.hpp"
#include "support/scratch_dir.hpp"

namespace pulsebay::app {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::system_clock::time_point;

constexpr const char* goodOutput =
    "Downlink capacity: 245.123 Mbps\nUplink capacity: 38.400 Mbps\n"
    "Responsiveness: Medium (612 RPM)\nIdle Latency: 29.750 milliseconds\n";

class SpeedTestControllerTest : public ::testing::Test {
 protected:
  // The clock reads now_ at each call, so a test moves the controller's time by changing that
  // member.
  SpeedTestControllerTest()
      : controller_(mainThreadExecutor(), tool_.runner(), "/opt/pulsebay/pulsebay-netquality", [this] { return now_; }) {
    controller_.setSetRunning([this](bool running) -> asio::awaitable<void> {
      // The flag goes into the same list as the tool's own entry, so one comparison proves the
      // order of all three.
      tool_.events.push_back(running ? "engine on" : "engine off");
      co_return;
    });
  }

  // run() sets startedAt before it returns, so this is only meaningful after run(); before it, the
  // controller already counts as idle. False means the run didn't end within 5 s.
  bool waitUntilIdle() {
    return QTest::qWaitFor([&] { return !controller_.display().startedAt; }, 5000);
  }

  testing::FakeToolRunner tool_;
  Time now_ = Time(std::chrono::seconds(1'700'000'000));
  // Declared last, so it is built after the tool and the clock it uses and destroyed before them.
  SpeedTestController controller_;
};

TEST_F(SpeedTestControllerTest, SuccessfulTestStoresTheSummaryWithTheEngineFlagAroundTheTool) {
  tool_.output = goodOutput;
  // Keeps the tool running until release(), so that the state during the run can be looked at.
  tool_.hold = true;
  QSignalSpy changed(&controller_, &SpeedTestController::displayChanged);
  controller_.run();
  EXPECT_EQ(controller_.display().startedAt, now_);  // at once, before the task runs
  EXPECT_EQ(changed.count(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tool_.calls.size() == 1; }, 5000));
  EXPECT_EQ(tool_.calls[0].executable, "/opt/pulsebay/pulsebay-netquality");
  EXPECT_TRUE(tool_.calls[0].arguments.empty());
  EXPECT_EQ(tool_.calls[0].limit, std::chrono::steady_clock::duration(90s));

  // Time passes while the tool runs, so lastAt below proves to be the end of the test and not its
  // start.
  now_ += 20s;
  tool_.release();
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_EQ(tool_.events, (std::vector<std::string>{"engine on", "tool", "engine off"}));
  const auto& display = controller_.display();
  ASSERT_TRUE(display.last);
  EXPECT_EQ(*display.last, (SpeedTestSummary{245.123, 38.4, "Medium", 612, 29.75}));
  EXPECT_EQ(display.lastAt, now_);
  EXPECT_FALSE(display.failed);
  // One change at the start and one at the end; switching the flag alone announces nothing.
  EXPECT_EQ(changed.count(), 2);
}

TEST_F(SpeedTestControllerTest, SecondRunWhileRunningStartsNothing) {
  tool_.output = goodOutput;
  tool_.hold = true;
  controller_.run();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tool_.calls.size() == 1; }, 5000));
  // A copy, since a reference would compare the display with itself.
  const auto before = controller_.display();
  controller_.run();
  // Gives the loop time to run a second task, had one been started by mistake.
  QTest::qWait(20);
  EXPECT_EQ(tool_.calls.size(), 1u);
  EXPECT_EQ(controller_.display(), before);
  tool_.release();
  ASSERT_TRUE(waitUntilIdle());
}

// Whatever goes wrong, the section shows a failure beside the previous result.
TEST_F(SpeedTestControllerTest, FailureKeepsThePreviousResult) {
  tool_.output = goodOutput;
  controller_.run();
  ASSERT_TRUE(waitUntilIdle());
  const auto first = controller_.display();
  ASSERT_TRUE(first.last);

  // No output, empty output, a latency without any capacity, and text that isn't a result at all.
  // All count as failures.
  const std::optional<std::string> failures[] = {std::nullopt, "", "Idle Latency: 20.000 milliseconds\n",
                                                 "pulsebay-netquality: something else\n"};
  for (const auto& output : failures) {
    tool_.output = output;
    // Moves the clock so that a failure wrongly stamping its own time would show in lastAt.
    now_ += 60s;
    controller_.run();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_TRUE(controller_.display().failed) << output.value_or("(absent)");
    EXPECT_EQ(controller_.display().last, first.last);
    EXPECT_EQ(controller_.display().lastAt, first.lastAt);
  }
}

TEST_F(SpeedTestControllerTest, RunAfterAFailureClearsItAtTheStart) {
  tool_.output = std::nullopt;
  controller_.run();
  ASSERT_TRUE(waitUntilIdle());
  ASSERT_TRUE(controller_.display().failed);

  tool_.output = goodOutput;
  tool_.hold = true;
  controller_.run();
  // Checked before the loop has run again: the old failure is cleared by run() itself, not by the
  // new result.
  EXPECT_FALSE(controller_.display().failed);
  // The failed run was the first call, so this one is the second.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tool_.calls.size() == 2; }, 5000));
  tool_.release();
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_FALSE(controller_.display().failed);
  EXPECT_TRUE(controller_.display().last);
}

// A tool found nowhere (an empty path) is said in the display, and Run starts nothing: no start time,
// no engine flag, no run, no failure afterwards.
TEST(SpeedTestControllerTool, MissingToolIsSaidAndRunStartsNothing) {
  testing::FakeToolRunner tool;
  tool.output = goodOutput;
  SpeedTestController controller(mainThreadExecutor(), tool.runner(), "");
  controller.setSetRunning([&](bool running) -> asio::awaitable<void> {
    tool.events.push_back(running ? "engine on" : "engine off");
    co_return;
  });
  EXPECT_TRUE(controller.display().toolMissing);
  QSignalSpy changed(&controller, &SpeedTestController::displayChanged);
  controller.run();
  QTest::qWait(20);
  EXPECT_FALSE(controller.display().startedAt);
  EXPECT_FALSE(controller.display().failed);
  EXPECT_TRUE(tool.events.empty());
  EXPECT_EQ(changed.count(), 0);
}

// A controller destroyed during a test (the application quitting) still switches the engine's flag
// off, and nothing touches the gone controller.
TEST(SpeedTestControllerLifetime, DestroyedDuringATest) {
  testing::FakeToolRunner tool;
  tool.output = goodOutput;
  tool.hold = true;
  // Declared outside the scope below, because the callback writes to it after the controller is
  // gone.
  std::vector<bool> flags;
  {
    SpeedTestController controller(mainThreadExecutor(), tool.runner(), "tool");
    controller.setSetRunning([&](bool running) -> asio::awaitable<void> {
      flags.push_back(running);
      co_return;
    });
    controller.run();
    // Waits for the tool to start, so the flag is already on when the controller goes; otherwise
    // there would be nothing to switch off.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tool.calls.size() == 1; }, 5000));
  }
  // The tool ends only now, with the controller destroyed, and the off flag must still follow.
  tool.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return flags.size() == 2; }, 5000));
  EXPECT_EQ(flags, (std::vector<bool>{true, false}));
}

// The real runner with a stand-in tool: the tool's output reaches the display.
TEST(SpeedTestControllerTool, RunsTheToolThroughTheOneShotRunner) {
  test_support::ScratchDir dir;
  const auto path = dir.path() / "pulsebay-netquality";
  // The doubled backslash leaves \n for the shell's printf to turn into a line end. A single
  // capacity line is enough for a result.
  std::ofstream(path) << "#!/bin/sh\nprintf '" << "Downlink capacity: 12.500 Mbps\\n" << "'\n";
  chmod(path.c_str(), 0755);
  SpeedTestController controller(mainThreadExecutor(), oneShotToolRunner(), path.string());
  controller.run();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.display().startedAt; }, 10000));
  ASSERT_TRUE(controller.display().last);
  EXPECT_EQ(controller.display().last->downMbps, 12.5);

  // A path that leads nowhere differs from an empty one: the run is started and ends as a failure.
  SpeedTestController missing(mainThreadExecutor(), oneShotToolRunner(), (dir.path() / "absent").string());
  missing.run();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !missing.display().startedAt; }, 10000));
  EXPECT_TRUE(missing.display().failed);
}

}  // namespace
}  // namespace pulsebay::app
