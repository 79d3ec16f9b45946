// pulsebay-netquality: measures the connection's capacity in both directions and its responsiveness
// under load, over TCP and HTTP, and prints a short summary:
//   Downlink capacity: 245.123 Mbps
//   Uplink capacity: 38.400 Mbps
//   Responsiveness: Medium (612 RPM)
//   Idle Latency: 29.750 milliseconds
// Exit status: 0 with the summary on standard output (and a line on standard error for a direction
// the server turned away or a run too short to saturate the link), 1 with a one-line reason on
// standard error when the network or the test server failed, this computer's certificate store (or
// the --ca-file) could not be read, or no direction could be loaded, 2 for
// arguments it doesn't take. On a terminal, a progress line on standard error shows the load while it
// runs. See quality_options.hpp for the arguments and quality_test.hpp for the method.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>

#include "name_lookup.hpp"
#include "quality_options.hpp"
#include "quality_test.hpp"

namespace {

using namespace pulsebay::netquality;
using Clock = std::chrono::steady_clock;

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void say(std::string_view sentence) { writeAll(STDERR_FILENO, fmt::format("pulsebay-netquality: {}\n", sentence)); }

int fail(std::string_view reason) {
  say(reason);
  return 1;
}

// The addresses of the URLs' hosts, added to `transfers`; a reason when a lookup failed.
std::optional<std::string> lookUp(const std::vector<std::string>& urls, Clock::time_point deadline,
                                  TransferSetup& transfers) {
  auto found = lookUpHosts(urls, deadline);
  if (const auto* reason = std::get_if<std::string>(&found)) return "The test server could not be reached: " + *reason;
  for (auto& entry : std::get<std::vector<std::string>>(found)) transfers.resolved.push_back(std::move(entry));
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const auto begin = Clock::now();
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const auto parsed = parseArguments(arguments);
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    writeAll(STDERR_FILENO, fmt::format("pulsebay-netquality: {}\n{}", *error, usage));
    return 2;
  }
  const auto& options = std::get<QualityOptions>(parsed);
  if (options.help) {
    writeAll(STDOUT_FILENO, usage);
    return 0;
  }
  TransferSetup transfers;
  if (options.caFile) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(*options.caFile, error) || access(options.caFile->c_str(), R_OK) != 0) {
      writeAll(STDERR_FILENO, fmt::format("pulsebay-netquality: --ca-file: can't read {}\n{}", *options.caFile, usage));
      return 2;
    }
    transfers.caFile = options.caFile;
  }
  signal(SIGPIPE, SIG_IGN);
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("libcurl could not start");

  // Everything, name lookups and the configuration fetch included, ends before the limit; a little
  // is kept back for closing connections and printing.
  const auto deadline = begin + options.limit - std::chrono::milliseconds(300);
  // A settings file that can't be read leaves the defaults, as everywhere else in Pulsebay, and says so.
  const auto endpoints = pulsebay::readEndpointSettings(pulsebay::endpointSettingsPath());
  if (endpoints.error) {
    writeAll(STDERR_FILENO, fmt::format("pulsebay-netquality: {} The default endpoints are used.\n", *endpoints.error));
  }
  const auto& settings = endpoints.settings.speedTest;
  std::optional<TestURLs> configured;
  if (const auto config = configurationToFetch(options, settings)) {
    const auto fetchDeadline =
        std::min<Clock::time_point>(Clock::now() + std::chrono::seconds(5), Clock::now() + (deadline - Clock::now()) / 5);
    if (const auto reason = lookUp({*config}, fetchDeadline, transfers)) return fail(*reason);
    const auto limit = std::chrono::ceil<std::chrono::milliseconds>(fetchDeadline - Clock::now());
    const auto fetched = fetchSmall(*config, transfers, limit, 64 * 1024);
    if (fetched.thisComputer) return fail(fetched.failure);
    if (!fetched.body) return fail(fmt::format("couldn't read the configuration at {}: {}", *config, fetched.failure));
    configured = parseConfiguration(*fetched.body);
    if (!configured) return fail(fmt::format("the configuration at {} doesn't name the three test URLs", *config));
  }

  QualityTestSettings test;
  test.urls = resolveURLs(options, settings, configured);
  const auto lookupDeadline = Clock::now() + (deadline - Clock::now()) / 5;
  if (const auto reason = lookUp({test.urls.largeDownload, test.urls.smallDownload, test.urls.upload},
                                 lookupDeadline, transfers)) {
    return fail(*reason);
  }
  test.transfers = transfers;
  test.deadline = deadline;
  test.parallel = options.parallel;
  const bool terminal = isatty(STDERR_FILENO) == 1;
  if (terminal) {
    test.progress = [](std::string_view line) { writeAll(STDERR_FILENO, fmt::format("\r\x1b[K{}", line)); };
  }
  const auto outcome = runQualityTest(test);
  if (terminal) writeAll(STDERR_FILENO, "\r\x1b[K");
  curl_global_cleanup();
  if (outcome.failure) return fail(*outcome.failure);
  for (const auto& note : outcome.notes) say(note);
  writeAll(STDOUT_FILENO, outcome.summary.text());
  return 0;
}
