// A quit signal ends the program even while a thread the teardown waits for is stuck in a name
// lookup that never returns. The program here is this test program run again in a child (the test
// below, chosen with a filter): it quits on SIGTERM, then joins a thread blocked in open() of a FIFO
// nobody writes to, which is where the C library's lookup sits when /etc/resolv.conf is a FIFO.
#include "controllers/quit_deadline.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "controllers/quit_signals.hpp"
#include "platform/pidfd_process.hpp"
#include "support/scratch_dir.hpp"

namespace pulsebay::app {
namespace {

using namespace std::chrono_literals;

constexpr const char* childVariable = "PULSEBAY_QUIT_DEADLINE_FIFO";
constexpr int deadlineStatus = 3;

// The child: quits on SIGTERM, then waits for its "lookup" as a teardown waits for the engine.
TEST(QuitDeadlineChild, QuitsThenJoinsTheLookup) {
  const char* fifo = std::getenv(childVariable);
  if (fifo == nullptr) GTEST_SKIP() << "run by the QuitDeadline tests in a child of their own";
  QuitDeadline deadline(1500ms);
  QuitSignals signals;
  QObject::connect(&signals, &QuitSignals::quitRequested, QCoreApplication::instance(), &QCoreApplication::quit);
  std::thread lookup([path = std::string(fifo)] {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // blocks until a writer comes
    if (fd >= 0) ::close(fd);
  });
  [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, "ready\n", 6);
  QCoreApplication::exec();
  deadline.setStatus(deadlineStatus);
  QuitDeadline::begin();
  lookup.join();
}

struct ChildRun {
  bool ended = false;
  std::optional<PidfdProcess::Exit> exit;
};

// Starts the child and sends it SIGTERM once it is ready; with `unblock` the FIFO gets a writer
// first, so that the lookup has returned and the teardown finishes on its own.
ChildRun quitChild(bool unblock) {
  test_support::ScratchDir dir;
  const auto fifo = dir.path() / "resolv.conf";
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The child's standard output (the test framework's lines too) goes to a file; "ready" in it says
  // the lookup is under way.
  const auto output = dir.path() / "output";
  const int outputFd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_GE(outputFd, 0);
  PidfdProcess::Setup setup;
  setup.outputFd = outputFd;
  setup.nullInput = true;
  setup.environment = std::vector<std::string>{std::string(childVariable) + "=" + fifo.string(),
                                               "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin"};
  auto child = PidfdProcess::spawn("/proc/self/exe", {"--gtest_filter=QuitDeadlineChild.*"}, setup);
  ::close(outputFd);
  ChildRun run;
  if (!child) {
    ADD_FAILURE() << "can't start the child";
    return run;
  }
  const auto readyBy = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < readyBy && !child->hasEnded()) {
    std::ifstream in(output);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("ready\n") != std::string::npos) break;
    std::this_thread::sleep_for(10ms);
  }
  if (unblock) {
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the child's reader
    if (writer >= 0) ::close(writer);
  }
  child->signal(SIGTERM);
  // Far past the deadline: only a child that never ends reaches it.
  run.ended = child->waitEnded(std::chrono::steady_clock::now() + 30s);
  if (!run.ended) child->kill();
  run.exit = child->reap();
  return run;
}

TEST(QuitDeadline, EndsAProgramWhoseTeardownWaitsOnAHungLookup) {
  const ChildRun run = quitChild(false);
  EXPECT_TRUE(run.ended) << "the child was still running 30 s after SIGTERM";
  EXPECT_EQ(run.exit, (PidfdProcess::Exit{true, deadlineStatus}));
}

TEST(QuitDeadline, LeavesATeardownThatFinishesAlone) {
  const ChildRun run = quitChild(true);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.exit, (PidfdProcess::Exit{true, 0}));
}

}  // namespace
}  // namespace pulsebay::app
