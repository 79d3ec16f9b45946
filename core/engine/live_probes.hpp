#pragma once
// The engine's real probes: each operation of Probing bound to the probe that performs it and to
// its time limit. Every address, name, port and anchor set is an option, so that the whole engine
// can run inside a test network.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/thread_pool.hpp>

#include "engine/captive_portal_check.hpp"
#include "engine/dns_prober.hpp"
#include "engine/dns_rewrite_check.hpp"
#include "engine/icmp_pinger.hpp"
#include "engine/interception_check.hpp"
#include "engine/probe_endpoints.hpp"
#include "engine/probing.hpp"

namespace pulsebay {

class LiveProbes final : public Probing {
 public:
  using Duration = std::chrono::steady_clock::duration;

  struct Options {
    DNSProber resolver;
    CaptivePortalCheck portal;  // its worker is set by LiveProbes
    InterceptionCheck tls;      // its worker is set by LiveProbes
    DNSRewriteCheck rewrite;    // asks through `resolver`'s port
    // When the system refuses ping sockets, these addresses (the internet hop's) are timed by a TCP
    // connect to this port instead; other hosts (the router) give no echo time, and the round
    // tries them over TCP itself. They must be the round's own addresses: EngineEndpoints::from
    // fills both from the one list of endpoint settings.
    std::array<std::string, 3> internetAddresses = ProbeEndpoints{}.internetAddresses;
    std::uint16_t internetTCPPort = 443;
    Duration pingTimeout = std::chrono::seconds(1);
    Duration dnsTimeout = std::chrono::seconds(1);
    Duration captiveTimeout = std::chrono::seconds(3);
    Duration interceptionTimeout = std::chrono::seconds(5);
  };

  // Blocking web work runs on `worker`; without one, on a small pool of the probes' own.
  LiveProbes();
  explicit LiveProbes(Options options);
  LiveProbes(asio::any_io_executor worker, Options options);
  ~LiveProbes() override;

  asio::awaitable<std::optional<double>> ping(std::string host) override;
  asio::awaitable<std::optional<double>> query(std::string server, std::string name) override;
  asio::awaitable<CaptiveResult> checkCaptivePortal() override;
  asio::awaitable<InterceptionResult> checkInterception() override;
  asio::awaitable<DNSRewriteResult> checkDNSRewrite(std::string server) override;
  asio::awaitable<std::optional<double>> measure(std::string host, std::uint16_t port) override;

  // True while the system refuses ping sockets to this process (learnt from the latest echo): the
  // internet hop's times then come from TCP connects.
  bool cannotPing() const { return cannotPing_.load(); }
  bool pingsRefused() const override { return cannotPing(); }

  const Options& options() const { return options_; }

 private:
  std::unique_ptr<asio::thread_pool> ownWorkers_;
  Options options_;
  ICMPPinger pinger_;
  std::atomic<bool> cannotPing_{false};
};

}  // namespace pulsebay
