#pragma once
// Responsiveness from latency probes taken while the network is loaded: the trimmed means of each kind
// of probe time, combined into round trips per minute (RPM), and the one-word rating of a count.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pulsebay::netquality {

// Probe times in milliseconds, by what was timed.
struct ProbeTimes {
  std::vector<double> tcpConnect;      // fresh connections: the TCP handshake
  std::vector<double> tlsHandshake;    // fresh connections: the TLS handshake (https only)
  std::vector<double> freshRequest;    // fresh connections: the small GET once connected
  std::vector<double> loadedRequest;   // small GETs on the load connections (or beside them)

  bool empty() const {
    return tcpConnect.empty() && tlsHandshake.empty() && freshRequest.empty() && loadedRequest.empty();
  }
};

namespace Responsiveness {

// The mean after dropping the largest 5 % of the values (none below 20 values); absent for none.
std::optional<double> trimmedMean(std::vector<double> values);

// One round trip in milliseconds: half from the fresh connections (the mean of the trimmed means of
// the TCP handshake, the TLS handshake and the request, whichever were measured) and half from the
// requests on loaded connections; when only one half was measured, that half alone. Absent when no
// probe was measured.
std::optional<double> roundTripMs(const ProbeTimes& times);

// 60,000 divided by the round trip, rounded; absent when there is no positive round trip.
std::optional<std::int64_t> rpm(const ProbeTimes& times);

// "Low" below 300 RPM, "Medium" from 300 to 999, "High" from 1000.
std::string_view rating(std::int64_t rpm);

}  // namespace Responsiveness
}  // namespace pulsebay::netquality
