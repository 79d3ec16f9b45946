#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/bind_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "support/scratch_dir.hpp"
#include "tools/one_shot_tool.hpp"
#include "model/utf8_text.hpp"

namespace pulsebay {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Small shell scripts in a temporary folder of the test's own.
class OneShotToolTest : public ::testing::Test {
 protected:
  std::string script(const std::string& name, const std::string& body) {
    const auto path = folder_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path.string();
  }

  static OneShotTool::Result runNow(const std::string& path, OneShotTool::Duration timeout,
                                    OneShotTool::LaunchCallback onLaunch = {}) {
    asio::io_context io;
    std::optional<OneShotTool::Result> got;
    asio::co_spawn(io, OneShotTool::run(path, {}, timeout, std::move(onLaunch)),
                   [&](std::exception_ptr error, OneShotTool::Result result) {
                     if (error) std::rethrow_exception(error);
                     got = std::move(result);
                   });
    io.run();
    EXPECT_TRUE(got.has_value());
    return got.value_or(std::nullopt);
  }

  static double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  test_support::ScratchDir dir_;
  const std::filesystem::path& folder_ = dir_.path();
};

TEST_F(OneShotToolTest, OutcomesByExitAndOutput) {
  struct Case {
    const char* what;
    std::string body;
    OneShotTool::Result expected;
  } cases[] = {
      {"text then status 0", "printf 'a,1,2,\\n'; printf 'last'", "a,1,2,\nlast"},
      {"status 1 with text", "echo some; exit 1", std::nullopt},
      {"killed by a signal", "echo some; kill -9 $$", std::nullopt},
      {"invalid UTF-8 replaced", "printf 'a\\377b\\342\\202'", "a\uFFFDb\uFFFD"},
      {"nothing printed", "exit 0", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runNow(script("tool", c.body), 5s), c.expected) << c.what;
  }
  EXPECT_TRUE(OneShotTool::registeredPids().empty());
}

TEST_F(OneShotToolTest, CollectsMoreThanAPipeFull) {
  const auto result = runNow(script("big", "head -c 70000 /dev/zero | tr '\\0' 'x'; printf end"), 5s);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->size(), 70003u);
  EXPECT_TRUE(result->ends_with("xend"));
}

// Output is kept up to 16 MiB; one byte more fails the run, and a child that prints without end is
// stopped long before its time limit instead of filling memory.
TEST_F(OneShotToolTest, OutputIsCappedAt16MiB) {
  const auto exact = runNow(script("exact", "head -c 16777216 /dev/zero"), 20s);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->size(), 16777216u);

  EXPECT_EQ(runNow(script("over", "head -c 16777217 /dev/zero"), 20s), std::nullopt);

  const auto start = Clock::now();
  EXPECT_EQ(runNow(script("endless", "exec yes"), 30s), std::nullopt);
  EXPECT_LT(secondsSince(start), 15.0);
  EXPECT_TRUE(OneShotTool::registeredPids().empty());
}

// The child must not outlive the program that started it, even when that program is killed without
// any chance to stop its children.
TEST_F(OneShotToolTest, ChildDiesWithAKilledParent) {
  const auto pidFile = folder_ / "child.pid";
  const auto tool = script("sleeper", "echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; exec sleep 30");
  const pid_t parent = fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    asio::io_context io;
    asio::co_spawn(io, OneShotTool::run(tool, {pidFile.string()}, 60s), asio::detached);
    std::thread loop([&] { io.run(); });
    loop.detach();
    for (int i = 0; i < 5000 && !std::filesystem::exists(pidFile); ++i) std::this_thread::sleep_for(1ms);
    kill(getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(parent, &status, 0), parent);
  ASSERT_TRUE(WIFSIGNALED(status));
  pid_t child = 0;
  std::ifstream(pidFile) >> child;
  ASSERT_GT(child, 0);
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  if (fd < 0) {
    EXPECT_EQ(errno, ESRCH);  // already gone and reaped
    return;
  }
  pollfd entry{fd, POLLIN, 0};
  const int ready = poll(&entry, 1, 5000);
  close(fd);
  EXPECT_EQ(ready, 1) << "the child still runs after its parent was killed";
  if (ready != 1) kill(child, SIGKILL);
}

// The child is bound to the run's own thread, not to the caller's: a run started from a thread that
// ends at once still runs to its end.
TEST_F(OneShotToolTest, ChildOutlivesTheThreadThatStartedIt) {
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::optional<OneShotTool::Result> got;
  const auto tool = script("slow", "sleep 0.3; echo finished");
  std::thread([&] {
    OneShotTool::asyncRun(tool, {}, 5s, {}, asio::bind_executor(io, [&](OneShotTool::Result result) {
                            got = std::move(result);
                            work.reset();
                          }));
  }).join();
  io.run();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, "finished\n");
}

TEST_F(OneShotToolTest, MissingExecutableLaunchesNothing) {
  bool launched = false;
  const auto start = Clock::now();
  EXPECT_EQ(runNow((folder_ / "absent").string(), 5s, [&](pid_t) { launched = true; }), std::nullopt);
  EXPECT_LT(secondsSince(start), 0.5);
  EXPECT_FALSE(launched);
  EXPECT_TRUE(OneShotTool::registeredPids().empty());
}

TEST_F(OneShotToolTest, ChildIsRegisteredWhileItRuns) {
  std::vector<pid_t> seen;
  pid_t child = 0;
  runNow(script("short", "exit 0"), 5s, [&](pid_t pid) {
    child = pid;
    seen = OneShotTool::registeredPids();
  });
  EXPECT_EQ(seen, std::vector<pid_t>{child});
  EXPECT_TRUE(OneShotTool::registeredPids().empty());
}

// SIGTERM at the limit is ignored; SIGKILL follows one second later.
TEST_F(OneShotToolTest, TimeLimitKillsAChildThatIgnoresTerm) {
  const auto start = Clock::now();
  EXPECT_EQ(runNow(script("stubborn", "trap '' TERM; echo started; exec sleep 10"), 200ms), std::nullopt);
  const double elapsed = secondsSince(start);
  EXPECT_GT(elapsed, 1.1);
  EXPECT_LT(elapsed, 5.0);
  EXPECT_TRUE(OneShotTool::registeredPids().empty());
}

// A tool stopped at its limit may still exit 0; its output is cut short, so it counts as a failure.
TEST_F(OneShotToolTest, ChildStoppedAtTheLimitIsAbsentEvenWhenItExitsZero) {
  const auto start = Clock::now();
  EXPECT_EQ(runNow(script("graceful", "trap 'echo partial; exit 0' TERM; sleep 2 >/dev/null & wait"), 200ms),
            std::nullopt);
  EXPECT_LT(secondsSince(start), 1.0);
}

// The tool is done, but a background process it left behind still holds its output open.
TEST_F(OneShotToolTest, ReadingIsBoundedWhenAGrandchildKeepsThePipe) {
  const auto start = Clock::now();
  EXPECT_EQ(runNow(script("leaves", "echo done; sleep 2 &"), 300ms), "done\n");
  EXPECT_LT(secondsSince(start), 1.0);
}

TEST_F(OneShotToolTest, CancellationStopsTheChild) {
  asio::io_context io;
  asio::cancellation_signal cancel;
  asio::steady_timer timer(io);
  std::optional<OneShotTool::Result> got;
  const auto start = Clock::now();
  // The launch callback runs on the run's own thread: the timer is set from the loop's.
  asio::co_spawn(io, OneShotTool::run(script("long", "exec sleep 10"), {}, 10s, [&](pid_t) {
                   asio::post(io, [&] {
                     timer.expires_after(100ms);
                     timer.async_wait([&](std::error_code) { cancel.emit(asio::cancellation_type::terminal); });
                   });
                 }),
                 asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr, OneShotTool::Result r) {
                   got = std::move(r);
                 }));
  io.run();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, std::nullopt);
  EXPECT_LT(secondsSince(start), 1.0);
  EXPECT_TRUE(OneShotTool::registeredPids().empty());
}

TEST_F(OneShotToolTest, AlreadyCancelledLaunchesNothing) {
  asio::io_context io;
  asio::cancellation_signal cancel;
  const auto path = script("never", "exit 0");
  bool launched = false;
  std::optional<OneShotTool::Result> got;
  const auto task = [&]() -> asio::awaitable<OneShotTool::Result> {
    cancel.emit(asio::cancellation_type::terminal);
    co_return co_await OneShotTool::run(path, {}, 5s, [&](pid_t) { launched = true; });
  };
  asio::co_spawn(io, task(), asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr, OneShotTool::Result r) {
                   got = std::move(r);
                 }));
  io.run();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, std::nullopt);
  EXPECT_FALSE(launched);
}

TEST_F(OneShotToolTest, TerminateAllWithNothingRunningReturnsAtOnce) {
  const auto start = Clock::now();
  OneShotTool::terminateAll(1s);
  EXPECT_LT(secondsSince(start), 0.05);
}

TEST_F(OneShotToolTest, TerminateAllKillsAStubbornChildAfterTheGrace) {
  asio::io_context io;
  std::atomic<bool> launched = false;
  std::optional<OneShotTool::Result> got;
  const auto ready = folder_ / "ready";
  asio::co_spawn(io, OneShotTool::run(script("stubborn", "trap '' TERM; touch \"$1\"; exec sleep 10"),
                                      {ready.string()}, 10s, [&](pid_t) { launched = true; }),
                 [&](std::exception_ptr, OneShotTool::Result r) { got = std::move(r); });
  std::thread loop([&] { io.run(); });
  while (!launched || !std::filesystem::exists(ready)) std::this_thread::sleep_for(1ms);

  const auto start = Clock::now();
  OneShotTool::terminateAll(200ms);
  const double elapsed = secondsSince(start);
  loop.join();
  EXPECT_GT(elapsed, 0.19);
  EXPECT_LT(elapsed, 5.0);  // the grace and the kill, not the child's ten seconds
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, std::nullopt);
  EXPECT_TRUE(OneShotTool::registeredPids().empty());
}

// A tracer (strace -f, a debugger) is told first when the child ends and collects it itself before
// the child can be reaped here: its pidfd is readable well before waitid has anything to give. The
// tracer here attaches, lets the child finish, and holds it unreaped for 300 ms.
TEST_F(OneShotToolTest, ResultOfATracedChildIsKeptUntilItCanBeReaped) {
  asio::io_context io;
  std::atomic<pid_t> child = 0;
  std::optional<OneShotTool::Result> got;
  const auto go = folder_ / "go";
  const auto tool = script("traced", "while [ ! -e \"$1\" ]; do sleep 0.01; done; echo traced");
  asio::co_spawn(io, OneShotTool::run(tool, {go.string()}, 20s, [&](pid_t pid) { child = pid; }),
                 [&](std::exception_ptr, OneShotTool::Result r) { got = std::move(r); });
  std::thread loop([&] { io.run(); });
  for (int i = 0; i < 10'000 && child == 0; ++i) std::this_thread::sleep_for(1ms);
  if (child == 0) {
    std::ofstream(go) << "";  // lets a late child end
    loop.join();
    FAIL() << "the child was not started";
  }

  const pid_t traced = child;
  const pid_t tracer = fork();
  ASSERT_GE(tracer, 0);
  if (tracer == 0) {
    const bool attached = ptrace(PTRACE_SEIZE, traced, nullptr, nullptr) == 0;
    close(open(go.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (!attached) _exit(2);
    while (true) {
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(traced), &info, WEXITED | WSTOPPED | WNOWAIT | __WALL) != 0) _exit(3);
      int status = 0;
      if (info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
        const timespec hold{0, 300'000'000};
        nanosleep(&hold, nullptr);
        waitpid(traced, &status, __WALL);
        _exit(0);
      }
      // A stop on the way (the shell's SIGCHLD): let it go on with its signal.
      waitpid(traced, &status, __WALL);
      const int signal = WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP ? WSTOPSIG(status) : 0;
      ptrace(PTRACE_CONT, traced, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
  }
  loop.join();
  int status = 0;
  ASSERT_EQ(waitpid(tracer, &status, 0), tracer);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "this process may not trace its children";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, "traced\n");
  EXPECT_TRUE(OneShotTool::registeredPids().empty());
}

TEST(DecodeUTF8, KeepsValidTextAndReplacesEachBrokenPart) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},              // overlong form
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},    // surrogate
      {"\xE2\x82" "a", "\uFFFD" "a"},            // truncated sequence is one replacement
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xFF", "\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8Lossy(c.bytes), c.text);
}

}  // namespace
}  // namespace pulsebay
