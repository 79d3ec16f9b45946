#pragma once
// The command line of pulsebay-netquality and the test's endpoints.
//
//   pulsebay-netquality [-s | -p] [-t seconds] [--config URL] [--ca-file FILE]
//                       [--large-download URL] [--small-download URL] [--upload URL]
//
//   -s   sequential: the downlink is loaded first, then the uplink (the default)
//   -p   parallel: both directions are loaded at the same time
//   -t   the whole run's limit in whole seconds, 1 to 3600 (default 25), name lookups included
//   --ca-file FILE         trust the certificate authorities in FILE (PEM) instead of the system's,
//                          for a test server with a private certificate authority
//   --config URL           a configuration document naming the three URLs below
//   --large-download URL   a large object; downloaded over and over on the load connections
//   --small-download URL   a tiny object; fetched by the latency probes
//   --upload URL           takes a POST of any length
// URLs are http:// or https://. Flags override the speed-test endpoints of the endpoint settings file.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/endpoint_settings.hpp"

namespace pulsebay::netquality {

struct QualityOptions {
  bool parallel = false;
  std::chrono::seconds limit{25};
  std::optional<std::string> configURL;
  std::optional<std::string> largeDownloadURL;
  std::optional<std::string> smallDownloadURL;
  std::optional<std::string> uploadURL;
  bool help = false;
  std::optional<std::string> caFile;

  bool operator==(const QualityOptions&) const = default;
};

// The three URLs a run uses.
struct TestURLs {
  std::string largeDownload;
  std::string smallDownload;
  std::string upload;

  bool operator==(const TestURLs&) const = default;
};

inline constexpr std::string_view usage =
    "usage: pulsebay-netquality [-s | -p] [-t seconds] [--config URL] [--ca-file FILE]\n"
    "                           [--large-download URL] [--small-download URL] [--upload URL]\n"
    "  -s                    load the downlink, then the uplink (the default)\n"
    "  -p                    load both directions at once\n"
    "  -t seconds            end the whole run within this many seconds, 1 to 3600 (default 25)\n"
    "  --config URL          a configuration document naming the three URLs below\n"
    "  --ca-file FILE        trust the certificate authorities in FILE (PEM) instead of the system's\n"
    "  --large-download URL  a large object, downloaded over and over to load the downlink\n"
    "  --small-download URL  a tiny object, fetched by the latency probes\n"
    "  --upload URL          takes POSTs of any length, to load the uplink\n";

// The options, or one sentence saying what is wrong with the arguments (without argv[0]).
std::variant<QualityOptions, std::string> parseArguments(const std::vector<std::string_view>& arguments);

// An http:// or https:// URL with a host and nothing that could end the request line.
bool isWebURL(std::string_view text);

// The configuration document: {"urls": {"large_download_url": "...", "small_download_url": "...",
// "upload_url": "..."}} (other keys are ignored). Absent when it isn't JSON or lacks a URL.
std::optional<TestURLs> parseConfiguration(std::string_view json);

// Where the URLs come from: the configuration document when one is named (by the flag, else by the
// settings) and a URL flag is missing; otherwise the settings' URLs. Each URL flag then overrides.
// `fetchedConfiguration` is the document's URLs when the caller fetched it.
std::optional<std::string> configurationToFetch(const QualityOptions& options, const SpeedTestEndpoints& settings);
TestURLs resolveURLs(const QualityOptions& options, const SpeedTestEndpoints& settings,
                     const std::optional<TestURLs>& fetchedConfiguration);

}  // namespace pulsebay::netquality
