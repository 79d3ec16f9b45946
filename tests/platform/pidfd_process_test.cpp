#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

// The output of `script` run by /bin/sh with `setup`'s standard output on a pipe.
std::string outputOf(const std::string& script, PidfdProcess::Setup setup = {}) {
  int pipeFds[2];
  EXPECT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  setup.outputFd = pipeFds[1];
  auto child = PidfdProcess::spawn("/bin/sh", {"-c", script}, setup);
  close(pipeFds[1]);
  std::string output;
  char buffer[512];
  for (ssize_t n; child && (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  if (child) {
    EXPECT_EQ(waitForExit(*child), (PidfdProcess::Exit{true, 0})) << output;
  }
  return output;
}

// What the child inherits is only what it is given: the three standard streams, an empty signal
// mask, default dispositions, even when the starting thread blocks and ignores signals and holds a
// descriptor that was opened without close-on-exec (as a library may do).
TEST(PidfdProcess, ChildInheritsNoDescriptorsMaskOrIgnoredSignals) {
  const int leaky = open("/dev/null", O_RDONLY);  // no O_CLOEXEC
  ASSERT_GE(leaky, 3);
  sigset_t blocked;
  sigset_t previousMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previousInt {};
  struct sigaction previousHup {};
  sigaction(SIGINT, &ignore, &previousInt);
  sigaction(SIGHUP, &ignore, &previousHup);

  const auto output = outputOf("ls /proc/self/fd; grep -E '^Sig(Blk|Ign):' /proc/self/status");

  sigaction(SIGINT, &previousInt, nullptr);
  sigaction(SIGHUP, &previousHup, nullptr);
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  close(leaky);
  // ls itself opens one descriptor for the listing: 3.
  EXPECT_EQ(output.substr(0, output.find("Sig")), "0\n1\n2\n3\n") << output;
  EXPECT_NE(output.find("SigBlk:\t0000000000000000\n"), std::string::npos) << output;
  EXPECT_NE(output.find("SigIgn:\t0000000000000000\n"), std::string::npos) << output;
}

// Starting a child copies nothing of this process: its memory stays as it was, so writing it again
// afterwards faults no page back in (a copy-on-write fork would fault every page, or every huge page).
TEST(PidfdProcess, StartingAChildCopiesNoMemory) {
  constexpr std::size_t size = std::size_t{64} << 20;
  std::vector<char> memory(size);
  std::memset(memory.data(), 1, size);
  const auto writeFaults = [&] {
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    for (std::size_t at = 0; at < size; at += 4096) memory[at] = static_cast<char>(memory[at] + 1);
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    return after.ru_minflt - before.ru_minflt;
  };
  writeFaults();  // a sanitizer's shadow of it faulted in too
  ASSERT_LT(writeFaults(), 8) << "the memory is in place before the start";
  auto child = PidfdProcess::spawn("/bin/true", {}, 1);
  ASSERT_TRUE(child);
  EXPECT_LT(writeFaults(), 8) << "the start made this process's memory copy-on-write";
  EXPECT_EQ(waitForExit(*child), (PidfdProcess::Exit{true, 0}));
}

TEST(PidfdProcess, MissingProgramIsNotStarted) {
  int error = 0;
  EXPECT_EQ(PidfdProcess::spawn("/nonexistent/pulsebay-tool", {}, 1, &error), nullptr);
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace pulsebay
