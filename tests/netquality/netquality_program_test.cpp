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

#include "engine/loopback_web_server.hpp"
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
  ToolRun run(std::vector<std::string> arguments) { return runIn("", std::move(arguments)); }

  // The same, with `prelude` run by the shell first (in whatever namespaces the caller put it).
  ToolRun runIn(const std::string& prelude, std::vector<std::string> arguments,
                std::vector<std::string> wrapper = {}) {
    const auto errFile = (dir_.path() / "stderr").string();
    std::vector<std::string> shell = wrapper;
    shell.insert(shell.end(), {"/bin/sh", "-c", prelude + "exec \"$0\" \"$@\" 2>\"$ERRFILE\"", PULSEBAY_NETQUALITY});
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    const std::string program = shell.front();
    shell.erase(shell.begin());
    std::array<int, 2> fds{};
    EXPECT_EQ(pipe2(fds.data(), O_CLOEXEC), 0);
    PidfdProcess::Setup setup;
    setup.outputFd = fds[1];
    setup.nullInput = true;
    setup.environment = std::vector<std::string>{"ERRFILE=" + errFile, "XDG_CONFIG_HOME=" + dir_.path().string(),
                                                 "HOME=" + dir_.path().string(), "PATH=/usr/bin:/bin"};
    const auto start = Clock::now();
    auto child = PidfdProcess::spawn(program, shell, setup);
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

  // The tool run for `seconds` against speed.netquality.test, a name, in a network and mount
  // namespace of its own set up by `prelude` (loopback is up, the shell's PATH reaches ip and mount).
  ToolRun runByName(const std::string& prelude, int seconds) {
    return runIn("PATH=/usr/sbin:/usr/bin:/sbin:/bin; ip link set lo up && " + prelude,
                 {"-t", std::to_string(seconds), "--large-download", "http://speed.netquality.test/down?bytes=100000000",
                  "--small-download", "http://speed.netquality.test/down?bytes=1", "--upload",
                  "http://speed.netquality.test/up"},
                 {"/usr/bin/unshare", "--mount", "--net"});
  }

  static std::vector<std::string> urls(const Server& server, int seconds, const char* large = "/down?bytes=100000000",
                                       const char* small = "/down?bytes=1") {
    return {"-t", std::to_string(seconds), "--large-download", server.url(large), "--small-download", server.url(small),
            "--upload", server.url("/up")};
  }

  test_support::ScratchDir dir_;
};

TEST_F(NetqualityProgram, SummaryParsesAsASpeedTest) {
  Server server;
  const auto result = run(urls(server, 8));
  ASSERT_EQ(result.status, 0) << result.err;
  // Not a terminal: no progress line; at most the note that the time given was too short.
  EXPECT_EQ(result.err.find('\r'), std::string::npos) << result.err;
  std::istringstream notes(result.err);
  for (std::string note; std::getline(notes, note);) {
    EXPECT_TRUE(note.starts_with("pulsebay-netquality: The run was too short to saturate the ")) << note;
  }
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
  // The direction left out is said in one line.
  EXPECT_NE(result.err.find("pulsebay-netquality: The test server answered 403 to the uploads: no uplink capacity\n"),
            std::string::npos)
      << result.err;
}

// Without working conditions there is no responsiveness: each of these runs fails with one line
// that says why, prints nothing on standard output, and ends within its limit.
TEST_F(NetqualityProgram, NoSummaryWithoutWorkingConditions) {
  struct Case {
    const char* name;
    Server::Mode mode;
    const char* large;
    const char* small;
    int seconds;
    std::uint64_t budget;
    const char* reason;
  } cases[] = {
      {"latency probes turned away", Server::Mode::normal, "/down?bytes=100000000", "/missing", 4, 0,
       "The test server answered 404 to the latency probes ("},
      {"both directions turned away", Server::Mode::refuseUploads, "/missing", "/down?bytes=1", 4, 0,
       "No direction could be loaded: The test server answered 404 to the downloads; "
       "The test server answered 403 to the uploads"},
      {"too short to load", Server::Mode::normal, "/down?bytes=100000000", "/down?bytes=1", 1, 0,
       "The run was too short to load the link"},
      {"downloads stall after 2 MB", Server::Mode::stallLargeDownloads, "/down?bytes=100000000", "/down?bytes=1", 12, 0,
       "The load ended early: the downloads stalled: nothing arrived for 3 s"},
      // 2 MB at once on every new connection, then 1 KB every 2 s: a trickle is no capacity.
      {"downloads drip after 2 MB", Server::Mode::dripLargeDownloads, "/down?bytes=4294967296", "/down?bytes=1", 12, 0,
       "The load ended early: the downloads stalled: less than 1 % of their best second ("},
      {"server gone mid-test", Server::Mode::normal, "/down?bytes=100000000", "/down?bytes=1", 8, 600'000'000,
       "The load ended early: the downloads failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server server(c.mode, c.budget == 0 ? std::uint64_t{64} << 30 : c.budget);
    const auto result = run(urls(server, c.seconds, c.large, c.small));
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with(std::string("pulsebay-netquality: ") + c.reason)) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_LT(result.seconds, c.seconds + 1.0);
  }
}

// A DNS server that never answers: the run still ends within its limit, and says which name failed.
// Runs in a network and mount namespace of its own, whose only name server sits behind a link where
// nobody listens.
TEST_F(NetqualityProgram, SilentDnsServerEndsWithinTheLimit) {
  if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "needs root and unshare";
  const auto resolv = dir_.path() / "resolv.conf";
  std::ofstream(resolv) << "nameserver 198.51.100.53\n";
  const auto result = runByName(
      "ip link add nqdns0 type veth peer name nqdns1 && "
      "ip addr add 198.51.100.1/24 dev nqdns0 && ip link set nqdns1 up && ip link set nqdns0 up && "
      "ip neigh add 198.51.100.53 lladdr 02:00:00:00:00:53 dev nqdns0 nud permanent && "
      "mount --bind '" + resolv.string() + "' /etc/resolv.conf && ",
      2);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "pulsebay-netquality: The test server could not be reached: couldn't look up speed.netquality.test: "
            "the DNS server did not answer in time\n");
  EXPECT_LT(result.seconds, 3.0);
}

// A resolver configuration that is a FIFO (which would hold the C library's lookup in open()) or a
// device (read without end) is not read: the run fails at once and names it. Each runs in a mount
// and network namespace of its own with the file bound over /etc/resolv.conf.
TEST_F(NetqualityProgram, AResolverConfigurationThatIsNoFileIsNotRead) {
  if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "needs root and unshare";
  const auto fifo = dir_.path() / "resolv.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& source : {fifo.string(), std::string("/dev/zero")}) {
    SCOPED_TRACE(source);
    const auto result = runByName("mount --bind '" + source + "' /etc/resolv.conf && ", 10);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "pulsebay-netquality: The test server could not be reached: couldn't look up "
                          "speed.netquality.test: /etc/resolv.conf is not a regular file, so no name can be looked up\n");
  }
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
  const auto fromFile = run({"-t", "6"});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_TRUE(SpeedTestSummary::fromOutput(fromFile.out)) << fromFile.out;

  std::ofstream(settings) << R"({"speedTest": {"configURL": ")" << server.url("/config") << R"("}})";
  const auto fromConfiguration = run({"-t", "6"});
  ASSERT_EQ(fromConfiguration.status, 0) << fromConfiguration.err;
  EXPECT_TRUE(SpeedTestSummary::fromOutput(fromConfiguration.out)) << fromConfiguration.out;

  std::filesystem::remove(settings);
  const auto fromFlag = run({"-t", "6", "--config", server.url("/config")});
  ASSERT_EQ(fromFlag.status, 0) << fromFlag.err;

  const auto badConfiguration = run({"-t", "4", "--config", server.url("/down?bytes=10")});
  EXPECT_EQ(badConfiguration.status, 1);
  EXPECT_NE(badConfiguration.err.find("doesn't name the three test URLs"), std::string::npos) << badConfiguration.err;
}

// A faulty settings file (here a FIFO, which must not hold the program) is named in one line, and the
// test goes on with what the flags give (two seconds are too short to load the link, which it says
// next: what matters here is that it ran).
TEST_F(NetqualityProgram, AFaultyEndpointsFileIsNamedInOneLine) {
  Server server;
  std::filesystem::create_directories(dir_.path() / "pulsebay");
  const auto settings = dir_.path() / "pulsebay" / "endpoints.json";
  ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
  const auto result = run(urls(server, 2));
  EXPECT_NE(result.status, 2) << result.err;
  const std::string said = "pulsebay-netquality: " + settings.string() + " is not a regular file. The default endpoints are used.\n";
  EXPECT_TRUE(result.err.starts_with(said)) << result.err;
  EXPECT_EQ(result.err.find("endpoints", said.size()), std::string::npos) << result.err;
}

// Certificates that can't be read are this computer's problem, not the server's: the run ends at
// once with one sentence naming the file, whichever transfer met it first. The TLS server on
// loopback never gets to show its certificate. This computer's own store is taken away in a mount
// namespace of the run's own.
TEST_F(NetqualityProgram, CertificatesThatCantBeReadAreThisComputersProblem) {
  using namespace probe_testing;
  const Certificate authority = makeCertificate("Netquality test authority", nullptr, true);
  const Certificate leaf = makeCertificate("127.0.0.1", &authority, false);
  LoopbackWebServer server(httpResponse("200 OK", "x"), &leaf);
  const auto notCertificates = dir_.path() / "not-certificates.pem";
  std::ofstream(notCertificates) << "not a certificate\n";
  const std::string store = "/etc/ssl/certs/ca-certificates.crt";
  const std::string storeSentence = "pulsebay-netquality: This computer's certificate store at " + store +
                                    " is missing or unreadable: the ca-certificates package provides it\n";
  const std::vector<std::string> measure = {"-t",           "6",
                                            "--large-download", server.url("/down"),
                                            "--small-download", server.url("/small"),
                                            "--upload",         server.url("/up")};
  const auto with = [&](std::vector<std::string> more) {
    auto arguments = measure;
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  };
  const std::string noStore = "mount -t tmpfs tmpfs /etc/ssl/certs && ";
  struct Case {
    const char* name;
    std::string prelude;  // run in a mount namespace of its own when set
    std::vector<std::string> arguments;
    std::string said;
  } cases[] = {
      {"a --ca-file without certificates", "", with({"--ca-file", notCertificates.string()}),
       "pulsebay-netquality: No certificate could be read from " + notCertificates.string() +
           ", given with --ca-file\n"},
      {"no store", noStore, measure, storeSentence},
      {"a store without certificates", "mount --bind '" + notCertificates.string() + "' " + store + " && ", measure,
       storeSentence},
      {"the configuration fetched with no store", noStore, {"-t", "6", "--config", server.url("/config")},
       storeSentence},
  };
  const bool mayMount = geteuid() == 0 && access("/usr/bin/unshare", X_OK) == 0 && access(store.c_str(), F_OK) == 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows that take the store away come last.
    if (!c.prelude.empty() && !mayMount) GTEST_SKIP() << "taking the store away needs root, unshare and " << store;
    const auto result = c.prelude.empty() ? run(c.arguments)
                                          : runIn("PATH=/usr/sbin:/usr/bin:/sbin:/bin; " + c.prelude, c.arguments,
                                                  {"/usr/bin/unshare", "--mount"});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.said);
  }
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
