#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/pidfd_process.hpp"

namespace pulsebay {
namespace {

PidfdProcess::Exit waitForExit(PidfdProcess& child) {
  pollfd entry{child.fd(), POLLIN, 0};
  EXPECT_EQ(poll(&entry, 1, 5000), 1);
  const auto exit = child.reap();
  EXPECT_TRUE(exit.has_value());
  return exit.value_or(PidfdProcess::Exit{});
}

TEST(PidfdProcess, ReportsHowTheChildEnded) {
  struct Case {
    const char* script;
    PidfdProcess::Exit exit;
  } cases[] = {
      {"exit 0", {true, 0}},
      {"exit 3", {true, 3}},
      {"kill -TERM $$", {false, SIGTERM}},
  };
  for (const auto& c : cases) {
    auto child = PidfdProcess::spawn("/bin/sh", {"-c", c.script}, 1);
    ASSERT_TRUE(child) << c.script;
    EXPECT_EQ(waitForExit(*child), c.exit) << c.script;
  }
}

// Once reaped, the pid may belong to anyone: the signal must not go out at all.
TEST(PidfdProcess, SignalAfterReapingReachesNobody) {
  auto child = PidfdProcess::spawn("/bin/sh", {"-c", "exit 0"}, 1);
  ASSERT_TRUE(child);
  waitForExit(*child);
  EXPECT_TRUE(child->hasEnded());
  errno = 0;
  EXPECT_FALSE(child->signal(SIGKILL));
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(child->reap(), std::nullopt);
}

TEST(PidfdProcess, RunningChildIsStoppedBySignal) {
  auto child = PidfdProcess::spawn("/bin/sleep", {"10"}, 1);
  ASSERT_TRUE(child);
  EXPECT_FALSE(child->hasEnded());
  EXPECT_EQ(child->reap(), std::nullopt);
  EXPECT_TRUE(child->signal(SIGTERM));
  EXPECT_EQ(waitForExit(*child), (PidfdProcess::Exit{false, SIGTERM}));
}

TEST(PidfdProcess, SetupGivesTheEnvironmentAndTheNullDevice) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // Standard output to the pipe: the script writes its environment and what it read there.
  auto child = PidfdProcess::spawn("/bin/sh", {"-c", "/usr/bin/env; read line && echo read; echo end"},
                                   PidfdProcess::Setup{pipeFds[1], true, std::vector<std::string>{"ONLY=this"}});
  close(pipeFds[1]);
  ASSERT_TRUE(child);
  std::string output;
  char buffer[512];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  EXPECT_EQ(waitForExit(*child), (PidfdProcess::Exit{true, 0}));
  EXPECT_EQ(output.substr(0, 10), "ONLY=this\n") << output;
  EXPECT_EQ(output.find("PATH="), std::string::npos) << output;
  EXPECT_EQ(output.find("read\n"), std::string::npos) << "standard input is the null device: " << output;
  EXPECT_NE(output.find("end\n"), std::string::npos) << output;

  // Output on the null device too: nothing to read, the child still runs to its end.
  auto quiet = PidfdProcess::spawn("/bin/sh", {"-c", "echo lost; exit 4"}, PidfdProcess::Setup{-1, true, std::nullopt});
  ASSERT_TRUE(quiet);
  EXPECT_EQ(waitForExit(*quiet), (PidfdProcess::Exit{true, 4}));
}

TEST(PidfdProcess, WaitsUntilADeadlineAndKillsToTheEnd) {
  auto child = PidfdProcess::spawn("/bin/sleep", {"10"}, 1);
  ASSERT_TRUE(child);
  EXPECT_FALSE(child->waitEnded(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
  child->kill();
  EXPECT_TRUE(child->hasEnded());
  EXPECT_EQ(child->reap(), (PidfdProcess::Exit{false, SIGKILL}));

  auto quick = PidfdProcess::spawn("/bin/sh", {"-c", "exit 2"}, 1);
  ASSERT_TRUE(quick);
  EXPECT_TRUE(quick->waitEnded(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  EXPECT_EQ(quick->reap(), (PidfdProcess::Exit{true, 2}));
}

TEST(PidfdProcess, MissingProgramIsNotStarted) {
  int error = 0;
  EXPECT_EQ(PidfdProcess::spawn("/nonexistent/pulsebay-tool", {}, 1, &error), nullptr);
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace pulsebay
