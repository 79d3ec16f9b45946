// Download capacity on loopback: pulsebay-netquality's figure beside curl's single download of the
// same object from the same server, in the same run, and the tool's own CPU time per gigabyte it
// moved (both directions). Targets: the tool's figure at least 0.8 x curl's, and at most one
// core-second per GB.
//
// The tool runs for PULSEBAY_NETQUALITY_BENCH_SECONDS (default 4, enough for a smoke run; 25 is the
// tool's own default).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "model/speed_test_summary.hpp"
#include "netquality/loopback_http_server.hpp"
#include "platform/pidfd_process.hpp"

namespace {

using pulsebay::PidfdProcess;

struct Output {
  bool ok = false;
  std::string text;
};

Output capture(const std::string& program, const std::vector<std::string>& arguments) {
  std::array<int, 2> fds{};
  if (pipe2(fds.data(), O_CLOEXEC) != 0) return {};
  auto child = PidfdProcess::spawn(program, arguments, fds[1]);
  close(fds[1]);
  Output output;
  if (!child) {
    close(fds[0]);
    return output;
  }
  std::array<char, 4096> buffer;
  ssize_t got = 0;
  while ((got = read(fds[0], buffer.data(), buffer.size())) > 0) output.text.append(buffer.data(), static_cast<std::size_t>(got));
  close(fds[0]);
  child->waitEnded(std::chrono::steady_clock::now() + std::chrono::minutes(5));
  const auto exit = child->reap();
  output.ok = exit && exit->exited && exit->code == 0;
  return output;
}

double childCPUSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string toolPath() {
  if (const char* given = std::getenv("PULSEBAY_NETQUALITY")) return given;
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "system-tools" /
          "netquality" / "pulsebay-netquality")
      .string();
}

void BM_DownloadCapacityBesideCurl(benchmark::State& state) {
  int seconds = 4;
  if (const char* text = std::getenv("PULSEBAY_NETQUALITY_BENCH_SECONDS")) {
    std::from_chars(text, text + std::char_traits<char>::length(text), seconds);
  }
  const std::string curl = "/usr/bin/curl";
  if (access(curl.c_str(), X_OK) != 0) {
    state.SkipWithError("curl is not installed");
    return;
  }
  // The server serves for as long as the run lasts: loopback moves tens of gigabytes in 25 s, more
  // than the byte budget the tests keep as a guard against a runaway client.
  pulsebay::test_support::LoopbackHttpServer server(pulsebay::test_support::LoopbackHttpServer::Mode::normal,
                                                    std::numeric_limits<std::uint64_t>::max());
  const std::string object = server.url("/down?bytes=2000000000");
  for (auto _ : state) {
    const auto curlRun = capture(curl, {"-s", "-o", "/dev/null", "-w", "%{speed_download}", object});
    double curlBytesPerSecond = 0;
    std::from_chars(curlRun.text.data(), curlRun.text.data() + curlRun.text.size(), curlBytesPerSecond);

    const double cpuBefore = childCPUSeconds();
    const auto movedBefore = server.bytesSent() + server.bytesReceived();
    const auto toolRun = capture(toolPath(), {"-t", std::to_string(seconds), "--large-download", object,
                                              "--small-download", server.url("/down?bytes=1"), "--upload",
                                              server.url("/up")});
    const double cpu = childCPUSeconds() - cpuBefore;
    const auto moved = server.bytesSent() + server.bytesReceived() - movedBefore;
    const auto summary = pulsebay::SpeedTestSummary::fromOutput(toolRun.text);
    if (!curlRun.ok || !toolRun.ok || !summary || !summary->downMbps || curlBytesPerSecond <= 0) {
      state.SkipWithError("a download failed");
      return;
    }
    const double curlMbps = curlBytesPerSecond * 8 / 1e6;
    state.counters["tool_Mbps"] = *summary->downMbps;
    state.counters["curl_Mbps"] = curlMbps;
    state.counters["tool_over_curl"] = *summary->downMbps / curlMbps;
    state.counters["tool_cpu_s_per_GB"] = cpu / (static_cast<double>(moved) / 1e9);
    state.counters["seconds"] = seconds;
    state.SetLabel("targets: tool_over_curl >= 0.8, tool_cpu_s_per_GB <= 1");
  }
}
BENCHMARK(BM_DownloadCapacityBesideCurl)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
