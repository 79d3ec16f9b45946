// Every consumer of an outside address takes it from the one list of endpoint settings: an override
// reaches the round, the live probes (their TCP fallback included), the public-IP lookup and the
// reader's route targets alike.

#include "engine/engine_endpoints.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace pulsebay {
namespace {

// One row of the table: the setting to change, and a predicate that tells whether the change
// arrived in the built endpoints. The predicate has to be false for the defaults, or the row
// proves nothing.
struct Override {
  const char* what;
  std::function<void(EndpointSettings&)> change;
  std::function<bool(const EngineEndpoints&)> reached;
};

class EndpointOverride : public testing::TestWithParam<Override> {};

// Builds the endpoints twice, from the changed settings and from untouched ones, and expects the
// predicate to hold only for the first.
TEST_P(EndpointOverride, ReachesEveryConsumer) {
  const Override& c = GetParam();
  EndpointSettings settings;
  c.change(settings);
  const EngineEndpoints built = EngineEndpoints::from(settings);
  EXPECT_TRUE(c.reached(built)) << c.what;
  // Without this check, a row whose override happened to equal the default would pass even if the
  // setting were never copied.
  EXPECT_FALSE(c.reached(EngineEndpoints::from(EndpointSettings{}))) << c.what << " (the defaults already match)";
}

// All three are IPv4 and differ from one another, so the route target shows which entry was
// picked: the first.
const std::array<std::string, 3> testAddresses{"203.0.113.1", "203.0.113.2", "203.0.113.3"};

// A new setting needs a row here that checks each place using it. The first row joins its three
// consumers with "and", so missing any one of them fails it.
INSTANTIATE_TEST_SUITE_P(
    Settings, EndpointOverride,
    testing::Values(
        Override{"internet addresses: the round, the probes' TCP fallback and the route target",
                 [](EndpointSettings& s) { s.probes.internetAddresses = testAddresses; },
                 [](const EngineEndpoints& e) {
                   return e.round.internetAddresses == testAddresses && e.probes.internetAddresses == testAddresses &&
                          e.ipv4RouteTarget == "203.0.113.1";
                 }},
        Override{"an IPv6 internet address aims the IPv6 route",
                 [](EndpointSettings& s) { s.probes.internetAddresses = {"2001:db8::1", "203.0.113.2", "203.0.113.3"}; },
                 [](const EngineEndpoints& e) {
                   return e.ipv6RouteTarget == "2001:db8::1" && e.ipv4RouteTarget == "203.0.113.2" &&
                          e.probes.internetAddresses[0] == "2001:db8::1";
                 }},
        Override{"DNS hop name", [](EndpointSettings& s) { s.probes.dnsHopName = "dns-hop.test"; },
                 [](const EngineEndpoints& e) { return e.round.dnsHopName == "dns-hop.test"; }},
        Override{"uncached lookup zone", [](EndpointSettings& s) { s.probes.uncachedLookupZone = "lookup.test"; },
                 [](const EngineEndpoints& e) { return e.round.uncachedLookupZone == "lookup.test"; }},
        Override{"captive-portal page", [](EndpointSettings& s) { s.captivePortalURL = "http://198.51.100.1/p"; },
                 [](const EngineEndpoints& e) { return e.probes.portal.url == "http://198.51.100.1/p"; }},
        Override{"TLS test page", [](EndpointSettings& s) { s.tlsTestURL = "https://198.51.100.1/t"; },
                 [](const EngineEndpoints& e) { return e.probes.tls.url == "https://198.51.100.1/t"; }},
        Override{"trust anchors", [](EndpointSettings& s) { s.trustAnchorsDirectory = "/tmp/anchors"; },
                 [](const EngineEndpoints& e) { return e.probes.tls.anchorDirectory == "/tmp/anchors"; }},
        Override{"rewrite check host", [](EndpointSettings& s) { s.rewriteCheckHost = "fixed.test"; },
                 [](const EngineEndpoints& e) { return e.probes.rewrite.checkHost == "fixed.test"; }},
        Override{"rewrite check address", [](EndpointSettings& s) { s.rewriteCheckAddress = "203.0.113.9"; },
                 [](const EngineEndpoints& e) { return e.probes.rewrite.expectedAnswer == "203.0.113.9"; }},
        Override{"rewrite check zone", [](EndpointSettings& s) { s.rewriteCheckNxZone = "nx.test"; },
                 [](const EngineEndpoints& e) { return e.probes.rewrite.nxDomain == "nx.test"; }},
        Override{"public IP page", [](EndpointSettings& s) { s.publicIPURL = "http://198.51.100.1/trace"; },
                 [](const EngineEndpoints& e) { return e.publicIP.endpoint == "http://198.51.100.1/trace"; }}));

// Guards against a second set of defaults growing inside the consumers: what they hold without
// overrides must be what EndpointSettings itself holds.
TEST(EngineEndpoints, TheDefaultsAreTheSettingsDefaults) {
  const EngineEndpoints built = EngineEndpoints::from(EndpointSettings{});
  const EndpointSettings defaults;
  // The round takes the probe settings whole, so one comparison covers the addresses, the hop name
  // and the lookup zone.
  EXPECT_EQ(built.round, defaults.probes);
  EXPECT_EQ(built.probes.internetAddresses, defaults.probes.internetAddresses);
  EXPECT_EQ(built.probes.portal.url, defaults.captivePortalURL);
  EXPECT_EQ(built.probes.tls.url, defaults.tlsTestURL);
  EXPECT_EQ(built.publicIP.endpoint, defaults.publicIPURL);
  // Holds only while the first default address is IPv4; putting an IPv6 address first would change
  // the expected target.
  EXPECT_EQ(built.ipv4RouteTarget, defaults.probes.internetAddresses[0]);
  // With no IPv6 address among the defaults there is nothing to aim an IPv6 route at, so the
  // target is absent.
  EXPECT_EQ(built.ipv6RouteTarget, std::nullopt);
}

}  // namespace
}  // namespace pulsebay
