// The program itself, run against a loopback HTTP server the test starts (never the default
// endpoints: every URL is given, and the settings folder is the test's own).
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "loopback_http_server.hpp"
#include "model/speed_test_summary.hpp"
#include "platform/pidfd_process.hpp"
#include "support/scratch_dir.hpp"

namespace pulsebay {
namespace {

using Clock = std::chrono::steady_clock;
using Server = test_support::LoopbackHttpServer;

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
  double seconds = 0;
};

class NetqualityProgram : public ::testing::Test {
 protected:
  // Runs the tool with `arguments`; standard error goes to a file through a shell redirection.
  ToolRun run(std::vector<std::string> arguments) {
    const auto errFile = (dir_.path() / "stderr").string();
    std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" 2>\"$ERRFILE\"", PULSEBAY_NETQUALITY};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    std::array<int, 2> fds{};
    EXPECT_EQ(pipe2(fds.data(), O_CLOEXEC), 0);
    PidfdProcess::Setup setup;
    setup.outputFd = fds[1];
    setup.nullInput = true;
    setup.environment = std::vector<std::string>{"ERRFILE=" + errFile, "XDG_CONFIG_HOME=" + dir_.path().string(),
                                                 "HOME=" + dir_.path().string(), "PATH=/usr/bin:/bin"};
    const auto start = Clock::now();
    auto child = PidfdProcess::spawn("/bin/sh", shell, setup);
    close(fds[1]);
    ToolRun result;
    if (!child) {
      close(fds[0]);
      ADD_FAILURE() << "can't start the tool";
      return result;
    }
    std::array<char, 4096> buffer;
    ssize_t got = 0;
    while ((got = read(fds[0], buffer.data(), buffer.size())) > 0) result.out.append(buffer.data(), static_cast<std::size_t>(got));
    close(fds[0]);
    child->waitEnded(Clock::now() + std::chrono::seconds(60));
    const auto exit = child->reap();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (exit && exit->exited) result.status = exit->code;
    std::ifstream errors(errFile);
    std::stringstream text;
    text << errors.rdbuf();
    result.err = text.str();
    return result;
  }

  static std::vector<std::string> urls(const Server& server, int seconds) {
    return {"-t", std::to_string(seconds), "--large-download", server.url("/down?bytes=100000000"),
            "--small-download", server.url("/down?bytes=1"), "--upload", server.url("/up")};
  }

  test_support::ScratchDir dir_;
};

TEST_F(NetqualityProgram, SummaryParsesAsASpeedTest) {
  Server server;
  const auto result = run(urls(server, 8));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");  // not a terminal: no progress line
  const auto summary = SpeedTestSummary::fromOutput(result.out);
  ASSERT_TRUE(summary) << result.out;
  ASSERT_TRUE(summary->downMbps && summary->upMbps && summary->responsivenessRPM && summary->idleLatencyMs)
      << result.out;
  EXPECT_GT(*summary->downMbps, 10.0);
  EXPECT_GT(*summary->upMbps, 10.0);
  EXPECT_GT(*summary->responsivenessRPM, 0);
  EXPECT_TRUE(summary->responsiveness == "Low" || summary->responsiveness == "Medium" ||
              summary->responsiveness == "High");
  EXPECT_GT(server.bytesSent(), 0u);
  EXPECT_GT(server.bytesReceived(), 0u);
  EXPECT_LT(result.seconds, 8.5);  // the limit covers the whole run
}

TEST_F(NetqualityProgram, ParallelModeLoadsBothDirections) {
  Server server;
  auto arguments = urls(server, 6);
  arguments.push_back("-p");
  const auto result = run(arguments);
  ASSERT_EQ(result.status, 0) << result.err;
  const auto summary = SpeedTestSummary::fromOutput(result.out);
  ASSERT_TRUE(summary && summary->downMbps && summary->upMbps) << result.out;
}

// A server that accepts but never answers: the run ends by itself within its limit, with a reason.
TEST_F(NetqualityProgram, StallingServerFailsWithinTheLimit) {
  Server server(Server::Mode::stall);
  const auto result = run(urls(server, 4));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with("pulsebay-netquality: The test server did not answer: ")) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
  EXPECT_LT(result.seconds, 4.5);
}

TEST_F(NetqualityProgram, NobodyListeningFailsAtOnce) {
  std::string url;
  {
    Server gone;
    url = gone.url("/down?bytes=1");
  }
  const auto result = run({"-t", "20", "--large-download", url, "--small-download", url, "--upload", url});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.starts_with("pulsebay-netquality: The test server did not answer: ")) << result.err;
  EXPECT_LT(result.seconds, 10.0);
}

// Uploads turned away: the downlink and responsiveness are still worth reporting, so the summary
// comes without an uplink line and the exit status is 0.
TEST_F(NetqualityProgram, RefusedUploadsLeaveOutTheUplink) {
  Server server(Server::Mode::refuseUploads);
  const auto result = run(urls(server, 6));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out.find("Uplink"), std::string::npos) << result.out;
  const auto summary = SpeedTestSummary::fromOutput(result.out);
  ASSERT_TRUE(summary && summary->downMbps) << result.out;
  EXPECT_GT(server.uploadsRefused(), 0);
}

// Without URL flags the endpoints come from the settings file: the three URLs, or a configuration
// document that names them (the flag form of which is tested here too).
TEST_F(NetqualityProgram, EndpointsFromTheSettingsFileOrAConfiguration) {
  Server server;
  std::filesystem::create_directories(dir_.path() / "pulsebay");
  const auto settings = dir_.path() / "pulsebay" / "endpoints.json";
  std::ofstream(settings) << R"({"speedTest": {"largeDownloadURL": ")" << server.url("/down?bytes=100000000")
                          << R"(", "smallDownloadURL": ")" << server.url("/down?bytes=1") << R"(", "uploadURL": ")"
                          << server.url("/up") << R"("}})";
  const auto fromFile = run({"-t", "4"});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_TRUE(SpeedTestSummary::fromOutput(fromFile.out)) << fromFile.out;

  std::ofstream(settings) << R"({"speedTest": {"configURL": ")" << server.url("/config") << R"("}})";
  const auto fromConfiguration = run({"-t", "4"});
  ASSERT_EQ(fromConfiguration.status, 0) << fromConfiguration.err;
  EXPECT_TRUE(SpeedTestSummary::fromOutput(fromConfiguration.out)) << fromConfiguration.out;

  std::filesystem::remove(settings);
  const auto fromFlag = run({"-t", "4", "--config", server.url("/config")});
  ASSERT_EQ(fromFlag.status, 0) << fromFlag.err;

  const auto badConfiguration = run({"-t", "4", "--config", server.url("/down?bytes=10")});
  EXPECT_EQ(badConfiguration.status, 1);
  EXPECT_NE(badConfiguration.err.find("doesn't name the three test URLs"), std::string::npos) << badConfiguration.err;
}

// A faulty settings file (here a FIFO, which must not hold the program) is named in one line, and the
// test goes on with what the flags give.
TEST_F(NetqualityProgram, AFaultyEndpointsFileIsNamedInOneLine) {
  Server server;
  std::filesystem::create_directories(dir_.path() / "pulsebay");
  const auto settings = dir_.path() / "pulsebay" / "endpoints.json";
  ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
  const auto result = run(urls(server, 2));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.err.starts_with("pulsebay-netquality: " + settings.string() +
                                     " is not a regular file. The default endpoints are used.\n"))
      << result.err;
}

TEST_F(NetqualityProgram, BadArgumentsExitWithStatusTwo) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{{"-t", "zero"}, {"--upload", "ftp://x/"}, {"extra"}}) {
    const auto result = run(arguments);
    EXPECT_EQ(result.status, 2) << arguments.front();
    EXPECT_TRUE(result.err.starts_with("pulsebay-netquality: ")) << result.err;
    EXPECT_NE(result.err.find("usage: pulsebay-netquality"), std::string::npos);
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
}  // namespace pulsebay
