#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <cerrno>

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

TEST(PidfdProcess, MissingProgramIsNotStarted) {
  int error = 0;
  EXPECT_EQ(PidfdProcess::spawn("/nonexistent/pulsebay-tool", {}, 1, &error), nullptr);
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace pulsebay
