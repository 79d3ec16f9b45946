#pragma once
// The outside names and addresses the probe round asks. Tests and test networks give their own.

#include <array>
#include <string>

namespace pulsebay {

struct ProbeEndpoints {
  // The DNS hop's question: a name every resolver has cached.
  std::string dnsHopName = "www.google.com";
  // The zone under which the uncached lookup asks random names that no cache can hold.
  std::string uncachedLookupZone = "example.com";
  // Pinged for the internet hop; its latency is the median of those that answer.
  std::array<std::string, 3> internetAddresses{"1.1.1.1", "8.8.8.8", "9.9.9.9"};

  bool operator==(const ProbeEndpoints&) const = default;
};

}  // namespace pulsebay
