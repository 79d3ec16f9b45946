// The live probes bound to loopback servers the test starts: each operation reaches the probe it
// names, with its own time limit.

#include "engine/live_probes.hpp"

#include <gtest/gtest.h>

#include "loopback_web_server.hpp"
#include "probe_test_support.hpp"

namespace pulsebay {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using probe_testing::httpResponse;
using probe_testing::replyTo;
using probe_testing::run;

// Each default is spelled out here as a literal, so changing a limit, port, address or host in
// Options means changing this test as well.
TEST(LiveProbes, DefaultsAreTheEngineLimitsAndThePublicEndpoints) {
  const LiveProbes::Options options;
  EXPECT_EQ(options.pingTimeout, 1s);
  EXPECT_EQ(options.dnsTimeout, 1s);
  EXPECT_EQ(options.captiveTimeout, 3s);
  EXPECT_EQ(options.interceptionTimeout, 5s);
  EXPECT_EQ(options.resolver.port, 53);
  EXPECT_EQ(options.internetTCPPort, 443);
  EXPECT_EQ(options.internetAddresses, (std::array<std::string, 3>{"1.1.1.1", "8.8.8.8", "9.9.9.9"}));
  EXPECT_EQ(options.portal.url, "http://captive.apple.com/hotspot-detect.html");
  EXPECT_EQ(options.tls.url, "https://www.apple.com/library/test/success.html");
  EXPECT_EQ(options.tls.anchorDirectory, "/usr/share/ca-certificates/mozilla");
  EXPECT_EQ(options.rewrite.checkHost, "a.root-servers.net");
  EXPECT_EQ(options.rewrite.expectedAnswer, "198.41.0.4");
  EXPECT_EQ(options.rewrite.nxDomain, "example.net");
}

TEST(LiveProbes, EachOperationReachesItsProbe) {
  probe_testing::UDPResponder resolver([](const Bytes& query) {
    const bool isCheck = DNSPacket::matchesQuestion(DNSPacket::query(0, "check.test", 1), query);
    return std::vector<Bytes>{isCheck ? replyTo(query, 0, {{{198, 41, 0, 4}}}) : replyTo(query, 3)};
  });
  probe_testing::LoopbackWebServer portal(httpResponse("302 Found", "", "Location: http://127.0.0.1:1/\r\n"));
  probe_testing::LoopbackWebServer tls(std::nullopt);

  LiveProbes::Options options;
  options.resolver.port = resolver.port();
  options.portal.url = portal.url("/hotspot-detect.html");
  options.tls.url = "https://127.0.0.1:" + std::to_string(tls.port()) + "/";
  options.rewrite.checkHost = "check.test";
  options.rewrite.nxDomain = "nx.test";
  // The silent TLS server can only be given up on by this limit, so it is kept short. The bounds
  // below tell it apart from the 5 s default.
  options.interceptionTimeout = 200ms;
  LiveProbes probes(options);

  // The reply carries rcode 3 and still counts as an answer.
  EXPECT_TRUE(run(probes.query("127.0.0.1", "www.example.com")));
  EXPECT_EQ(run(probes.checkDNSRewrite("127.0.0.1")), DNSRewriteResult::untouched);
  EXPECT_EQ(resolver.queries().size(), 3u);  // the rewrite check asked through the same port
  EXPECT_EQ(run(probes.checkCaptivePortal()), CaptiveResult::captive);
  const auto start = Clock::now();
  EXPECT_EQ(run(probes.checkInterception()), InterceptionResult::unknown);
  // The lower bound leaves 10 ms of slack under the 200 ms limit. An unknown that came back sooner
  // would mean the check failed for another reason than silence.
  EXPECT_GE(Clock::now() - start, 190ms);
  EXPECT_LT(Clock::now() - start, 5s);
  // The check did connect, so its unknown result doesn't come from an unreachable server.
  EXPECT_EQ(tls.connections(), 1);
}

TEST(LiveProbes, MeasureCountsARefusalAndKeepsThePingLimit) {
  LiveProbes::Options options;
  options.pingTimeout = 300ms;
  LiveProbes probes(options);
  // Nothing listens on this port, so the connect is reset, and the time until the reset is taken
  // as the measurement.
  EXPECT_TRUE(run(probes.measure("127.0.0.1", probe_testing::unusedTCPPort())));
  EXPECT_EQ(run(probes.measure("router.example", 80)), std::nullopt);
}

}  // namespace
}  // namespace pulsebay
