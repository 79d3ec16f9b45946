// The application model with its real engine and controllers in a simulated network: the verdict
// the model holds and its public address follow the story as it moves.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "controllers/app_model.hpp"
#include "controllers/live_engine.hpp"
#include "netsim/scenario.hpp"
#include "netsim/sim_network.hpp"
#include "support/scratch_dir.hpp"

namespace pulsebay::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace pulsebay::netsim;

// The standard policy at an eighth of its times, so that a story takes seconds.
HealthPolicy quickPolicy() {
  HealthPolicy policy;
  policy.probeInterval = std::chrono::duration_cast<Duration>(policy.probeInterval / 8);
  policy.baselineWindow /= 8;
  policy.sustain /= 8;
  policy.graphWindow /= 8;
  policy.historyWindow /= 8;
  return policy;
}

// The public-address page, on the client namespace's loopback: it answers with a fixed address and
// location as the trace page does.
class TracePage {
 public:
  static constexpr std::uint16_t port = 8080;

  explicit TracePage(const netns_testing::TestNamespace& client) {
    netns_testing::Inside inside(client.path());
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0) return;
    server_ = std::thread([this] { serve(); });
  }
  ~TracePage() {
    stop_ = true;
    if (server_.joinable()) server_.join();
    ::close(fd_);
  }
  int served() const { return served_; }

 private:
  void serve() {
    const std::string body = "fl=1\nip=203.0.113.99\nts=1\nloc=NL\n";
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    while (!stop_) {
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, 50) != 1) continue;
      const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      char request[2048];
      pollfd readable{connection, POLLIN, 0};
      if (::poll(&readable, 1, 1000) == 1) [[maybe_unused]] auto got = ::recv(connection, request, sizeof request, 0);
      [[maybe_unused]] auto sent = ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(connection);
      ++served_;
    }
  }

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> served_{0};
  std::thread server_;
};

// Every outside endpoint on the simulated internet; the public address from the trace page.
EndpointSettings simulatedEndpoints() {
  EndpointSettings endpoints;
  endpoints.probes.internetAddresses = {kInternetHosts[0], kInternetHosts[1], kInternetHosts[2]};
  endpoints.probes.dnsHopName = kDNSHopName;
  endpoints.probes.uncachedLookupZone = kUncachedZone;
  endpoints.captivePortalURL = std::string("http://") + kWebAddress + "/hotspot-detect.html";
  endpoints.tlsTestURL = std::string("https://") + kWebAddress + "/";
  endpoints.publicIPURL = "http://127.0.0.1:" + std::to_string(TracePage::port) + "/cdn-cgi/trace";
  endpoints.rewriteCheckHost = kCheckHost;
  endpoints.rewriteCheckAddress = kCheckAnswer;
  endpoints.rewriteCheckNxZone = kEmptyZone;
  return endpoints;
}

TEST(AppModelInSimulatedNetwork, VerdictAndPublicAddressFollowTheStory) {
  const Scenario scenario = Scenario::parse(nlohmann::json::parse(R"({
    "name": "Healthy, then the internet stops answering",
    "internet": {"phases": [{"for": 8}, {"silent": true}]},
    "expect": [{"after": 3, "severity": "healthy"}, {"after": 12, "severity": "down"}]
  })"));
  std::string whyNot;
  auto network = SimNetwork::create(scenario, whyNot);
  if (!network) GTEST_SKIP() << whyNot;

  TracePage tracePage(network->client());
  test_support::ScratchDir home;
  setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
  const auto& client = network->client();
  const auto resolvConf = network->resolvConf();
  AppModel::Parts parts;
  parts.makeEngine = [&client, resolvConf]() -> std::unique_ptr<Engine> {
    // The engine's sockets and threads are made inside the client namespace.
    netns_testing::Inside inside(client.path());
    LiveEngine::Options options;
    options.endpoints = simulatedEndpoints();
    options.policy = quickPolicy();
    options.reader.ipv4Target = kInternetHosts[0];
    options.reader.ipv6Target = "2001:db8:ffff::1";
    options.reader.resolvConf = resolvConf;
    options.reader.useBus = false;
    options.reader.hardware = [](const std::string&) { return LinkHardware{}; };
    options.keepRouteTargets = true;
    options.probeTimeout = 400ms;
    options.checkTimeout = 1s;
    return std::make_unique<LiveEngine>(std::move(options));
  };
  AppModel model(std::move(parts));
  model.start();

  const auto start = Clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  // Runs the story until `done` holds or `until` seconds have passed since the start.
  auto runUntil = [&](double until, auto done) {
    while (seconds() < until) {
      network->advance(seconds());
      if (done()) return true;
      QTest::qWait(50);
    }
    return false;
  };
  auto severity = [&] { return model.snapshot() ? std::optional(model.snapshot()->verdict.severity) : std::nullopt; };

  EXPECT_TRUE(runUntil(7, [&] { return severity() == HopStatus::healthy; }))
      << (model.snapshot() ? model.snapshot()->verdict.headline : "no snapshot");
  EXPECT_EQ(model.snapshot()->menuBar.dots[0], HopStatus::healthy);
  EXPECT_TRUE(runUntil(8, [&] { return model.publicIP().has_value(); }));
  EXPECT_EQ(model.publicIP(), "203.0.113.99 \u00B7 NL");
  EXPECT_EQ(tracePage.served(), 1);

  EXPECT_TRUE(runUntil(16, [&] { return severity() == HopStatus::down; }))
      << (model.snapshot() ? model.snapshot()->verdict.headline : "no snapshot");
  EXPECT_EQ(model.snapshot()->menuBar.dots[2], HopStatus::down);
  // Still the same network: its address stays, and opening the panel does not ask again.
  model.refreshPublicIP(true);
  QTest::qWait(200);
  EXPECT_EQ(model.publicIP(), "203.0.113.99 \u00B7 NL");
  EXPECT_EQ(tracePage.served(), 1);
}

}  // namespace
}  // namespace pulsebay::app
