#pragma once
// What every part of the engine asks outside, built from the one list of endpoint settings, so
// that no consumer keeps a copy of its own: the round's names and internet addresses, the live
// probes' pages, anchors and rewrite names (and the internet addresses they reach over TCP when
// pings are refused), the public-IP page and the addresses whose routes tell the primary interface.

#include <optional>
#include <string>

#include "engine/endpoint_settings.hpp"
#include "engine/live_probes.hpp"
#include "engine/probe_endpoints.hpp"
#include "engine/public_ip.hpp"

namespace pulsebay {

struct EngineEndpoints {
  ProbeEndpoints round;         // the probe scheduler's
  LiveProbes::Options probes;   // the live probes' (default time limits)
  PublicIP publicIP;            // without a worker; the caller gives one
  // The first IPv4 and the first IPv6 internet address: the reader asks the kernel for their
  // routes (no packet is sent). Absent: the reader keeps its own.
  std::optional<std::string> ipv4RouteTarget;
  std::optional<std::string> ipv6RouteTarget;

  static EngineEndpoints from(const EndpointSettings& settings);
};

}  // namespace pulsebay
