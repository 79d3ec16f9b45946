#pragma once
// Every outside address, name and page the program asks, in one place, read from one small JSON file
// (`$XDG_CONFIG_HOME/pulsebay/endpoints.json`, default `~/.config/pulsebay/endpoints.json`) so that the
// whole application can run inside a test network. A key that is absent keeps its default; a file that
// cannot be read as a whole (bad JSON, an unknown key, a value of the wrong type or form) gives one
// sentence naming the file and the fault, and the caller goes on with the defaults.
//
// File format (every key optional):
//   {
//     "internetAddresses": ["1.1.1.1", "8.8.8.8", "9.9.9.9"],   exactly three IP addresses
//     "dnsHopName": "www.google.com",
//     "uncachedLookupZone": "example.com",
//     "captivePortalURL": "http://captive.apple.com/hotspot-detect.html",
//     "tlsTestURL": "https://www.apple.com/library/test/success.html",
//     "trustAnchorsDirectory": "/usr/share/ca-certificates/mozilla",
//     "publicIPURL": "https://1.1.1.1/cdn-cgi/trace",
//     "rewriteCheckHost": "a.root-servers.net",
//     "rewriteCheckAddress": "198.41.0.4",
//     "rewriteCheckNxZone": "example.net",
//     "speedTest": {
//       "configURL": "",                                  when set, the three URLs come from it
//       "largeDownloadURL": "https://speed.cloudflare.com/__down?bytes=250000000",
//       "smallDownloadURL": "https://speed.cloudflare.com/__down?bytes=1",
//       "uploadURL": "https://speed.cloudflare.com/__up"
//     }
//   }

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "engine/probe_endpoints.hpp"

namespace pulsebay {

struct SpeedTestEndpoints {
  std::string configURL;  // empty: use the three URLs below
  std::string largeDownloadURL = "https://speed.cloudflare.com/__down?bytes=250000000";
  std::string smallDownloadURL = "https://speed.cloudflare.com/__down?bytes=1";
  std::string uploadURL = "https://speed.cloudflare.com/__up";

  bool operator==(const SpeedTestEndpoints&) const = default;
};

struct EndpointSettings {
  ProbeEndpoints probes;  // internet addresses, the DNS hop's name, the uncached lookup zone
  std::string captivePortalURL = "http://captive.apple.com/hotspot-detect.html";
  std::string tlsTestURL = "https://www.apple.com/library/test/success.html";
  std::string trustAnchorsDirectory = "/usr/share/ca-certificates/mozilla";
  std::string publicIPURL = "https://1.1.1.1/cdn-cgi/trace";
  std::string rewriteCheckHost = "a.root-servers.net";
  std::string rewriteCheckAddress = "198.41.0.4";
  std::string rewriteCheckNxZone = "example.net";
  SpeedTestEndpoints speedTest;

  bool operator==(const EndpointSettings&) const = default;
};

// The file's place: $XDG_CONFIG_HOME/pulsebay/endpoints.json, or ~/.config/pulsebay/endpoints.json
// when XDG_CONFIG_HOME is unset or not absolute.
std::filesystem::path endpointSettingsPath();

struct EndpointSettingsRead {
  EndpointSettings settings;          // the defaults when `error` is set
  std::optional<std::string> error;   // one sentence, e.g. "endpoints.json: \"tlsTestURL\" is not a URL"
};

// A missing file is no error (the defaults). Never throws.
EndpointSettingsRead readEndpointSettings(const std::filesystem::path& file);
// The same from text (for tests and fuzzing); `name` is used in the error sentence.
EndpointSettingsRead parseEndpointSettings(std::string_view text, std::string_view name = "endpoints.json");

}  // namespace pulsebay
