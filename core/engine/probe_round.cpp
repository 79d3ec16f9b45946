// One probe round: read the network, decide which occasional checks are due, run the router, DNS
// and internet probes and the due checks at the same time, keep their results unless the network
// changed, the engine paused or the scheduler stopped meanwhile, record one sample per probed hop
// and build the round's snapshot.

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <tuple>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/use_awaitable.hpp>

#include "engine/dns_rewrite_check.hpp"
#include "engine/link_reading.hpp"
#include "engine/probe_scheduler.hpp"
#include "model/baseline.hpp"

namespace pulsebay {

namespace {

// A latency that may be lost (absent), as one child's result.
struct Latency {
  std::optional<double> ms;
};

struct RouterResult {
  std::optional<double> ms;
  std::optional<ProbeMethod> method;
};

// The children below touch none of the scheduler's fields: they get the probes and copies of
// what they ask for. An absent result means the child had nothing to do.

asio::awaitable<std::optional<RouterResult>> probeRouter(std::shared_ptr<Probing> probes,
                                                         std::optional<std::string> address) {
  if (!address) co_return std::nullopt;
  const std::optional<double> echo = co_await probes->ping(*address);
  if (echo) co_return RouterResult{echo, std::nullopt};
  // A router that ignores pings is tried over TCP.
  const std::optional<double> connect = co_await probes->measure(*address, 80);
  if (connect) co_return RouterResult{connect, ProbeMethod::tcp};
  co_return RouterResult{};
}

asio::awaitable<std::optional<Latency>> probeResolver(std::shared_ptr<Probing> probes,
                                                      std::optional<std::string> server, std::string name) {
  if (!server) co_return std::nullopt;
  const std::optional<double> ms = co_await probes->query(*server, std::move(name));
  co_return Latency{ms};
}

asio::awaitable<std::optional<double>> internetLatency(std::shared_ptr<Probing> probes,
                                                       std::array<std::string, 3> addresses) {
  namespace ex = asio::experimental;
  const auto executor = co_await asio::this_coro::executor;
  auto [order, e0, a0, e1, a1, e2, a2] =
      co_await ex::make_parallel_group(asio::co_spawn(executor, probes->ping(addresses[0]), ex::deferred),
                                       asio::co_spawn(executor, probes->ping(addresses[1]), ex::deferred),
                                       asio::co_spawn(executor, probes->ping(addresses[2]), ex::deferred))
          .async_wait(ex::wait_for_all(), asio::use_awaitable);
  for (const std::exception_ptr& error : {e0, e1, e2}) {
    if (error) std::rethrow_exception(error);
  }
  const std::array<std::optional<double>, 3> answers{a0, a1, a2};
  std::vector<double> answered;
  for (const std::size_t index : order) {  // in the order the answers arrived
    if (answers[index]) answered.push_back(*answers[index]);
  }
  if (answered.empty()) co_return std::nullopt;
  co_return Baseline::medianOf(std::move(answered));
}

asio::awaitable<std::optional<Latency>> probeInternet(std::shared_ptr<Probing> probes,
                                                      std::array<std::string, 3> addresses) {
  const std::optional<double> ms = co_await internetLatency(std::move(probes), std::move(addresses));
  co_return Latency{ms};
}

asio::awaitable<std::optional<CaptiveResult>> checkCaptive(std::shared_ptr<Probing> probes, bool due) {
  if (!due) co_return std::nullopt;
  const CaptiveResult result = co_await probes->checkCaptivePortal();
  co_return result;
}

asio::awaitable<std::optional<InterceptionResult>> checkInterception(std::shared_ptr<Probing> probes, bool due) {
  if (!due) co_return std::nullopt;
  const InterceptionResult result = co_await probes->checkInterception();
  co_return result;
}

asio::awaitable<std::optional<DNSRewriteResult>> checkRewrite(std::shared_ptr<Probing> probes, bool due,
                                                              std::optional<std::string> server) {
  if (!due || !server) co_return std::nullopt;
  const DNSRewriteResult result = co_await probes->checkDNSRewrite(*server);
  co_return result;
}

}  // namespace

asio::awaitable<std::optional<double>> ProbeScheduler::probeInternet() {
  const std::optional<double> ms = co_await internetLatency(probes_, endpoints_.internetAddresses);
  co_return ms;
}

asio::awaitable<std::optional<EngineSnapshot>> ProbeScheduler::runRound() {
  namespace ex = asio::experimental;
  const auto self = shared_from_this();
  if (paused_) co_return std::nullopt;
  const std::uint64_t run = run_;

  const NetworkSnapshot network = co_await network_->current();
  if (paused_) co_return std::nullopt;
  const Date now = now_();
  networkChanged(network, now);
  if (paused_) co_return std::nullopt;

  const std::int64_t generation = generation_;
  const std::optional<std::string> firstServer =
      network.dnsServers.empty() ? std::nullopt : std::optional<std::string>(network.dnsServers.front());

  // What is due, from the state at this moment.
  bool captiveDue = !(captiveGeneration_ == generation && internetAtCaptiveCheck_ &&
                      *internetAtCaptiveCheck_ == lastInternet_);
  if (!captiveDue && captive_ == CaptiveResult::captive && (!nextCaptiveRecheck_ || now >= *nextCaptiveRecheck_)) {
    captiveDue = true;
  }
  const bool openNow = captiveGeneration_ == generation && captive_ == CaptiveResult::open;
  const bool interceptionDue = interceptionGeneration_ != generation && openNow;
  const bool rewriteDue =
      firstServer && !(dnsRewriteGeneration_ == generation && dnsRewriteServer_ == firstServer) && openNow;
  const bool lookupDue =
      firstServer && (fullLookupGeneration_ != generation || !nextFullLookup_ || now >= *nextFullLookup_);

  const std::optional<std::string> routerAddress = network.localGateway ? network.localGateway : network.gateway;
  const std::optional<std::string> lookupServer = lookupDue ? firstServer : std::nullopt;
  // A name never asked before can't be answered from any cache.
  std::string lookupName = lookupDue ? DNSRewriteCheck::randomName(endpoints_.uncachedLookupZone) : std::string();

  // Every child runs to its end on the underlying executor; one child's result cancels no other.
  // Most rounds have no occasional check due: they run the three probes alone.
  std::optional<RouterResult> router;
  std::optional<Latency> dns, internet, lookup;
  std::optional<CaptiveResult> captive;
  std::optional<InterceptionResult> interception;
  std::optional<DNSRewriteResult> rewrite;
  const auto rethrow = [](std::initializer_list<std::exception_ptr> errors) {
    for (const std::exception_ptr& error : errors) {
      if (error) std::rethrow_exception(error);
    }
  };
  // The three probes every round makes, and a wait for all of a group.
  const auto probes = [&] {
    return std::make_tuple(
        asio::co_spawn(executor_, probeRouter(probes_, routerAddress), ex::deferred),
        asio::co_spawn(executor_, probeResolver(probes_, firstServer, endpoints_.dnsHopName), ex::deferred),
        asio::co_spawn(executor_, pulsebay::probeInternet(probes_, endpoints_.internetAddresses), ex::deferred));
  };
  const auto all = [](auto... operations) {
    return ex::make_parallel_group(std::move(operations)...).async_wait(ex::wait_for_all(), asio::use_awaitable);
  };
  if (captiveDue || interceptionDue || rewriteDue || lookupDue) {
    auto [order, e0, r0, e1, r1, e2, r2, e3, r3, e4, r4, e5, r5, e6, r6] = co_await std::apply(
        all, std::tuple_cat(
                 probes(),
                 std::make_tuple(
                     asio::co_spawn(executor_, checkCaptive(probes_, captiveDue), ex::deferred),
                     asio::co_spawn(executor_, checkInterception(probes_, interceptionDue), ex::deferred),
                     asio::co_spawn(executor_, checkRewrite(probes_, rewriteDue, firstServer), ex::deferred),
                     asio::co_spawn(executor_, probeResolver(probes_, lookupServer, std::move(lookupName)),
                                    ex::deferred))));
    (void)order;
    rethrow({e0, e1, e2, e3, e4, e5, e6});
    std::tie(router, dns, internet, captive, interception, rewrite, lookup) = std::tie(r0, r1, r2, r3, r4, r5, r6);
  } else {
    auto [order, e0, r0, e1, r1, e2, r2] = co_await std::apply(all, probes());
    (void)order;
    rethrow({e0, e1, e2});
    std::tie(router, dns, internet) = std::tie(r0, r1, r2);
  }

  // Results that outlived a change of network, a pause or a stop would land under the wrong
  // network: drop them all. Timers and generations are not advanced, so the next round repeats
  // whatever is still due.
  if (generation_ != generation || paused_ || run_ != run) co_return std::nullopt;

  if (interception) {
    interception_ = *interception;
    interceptionGeneration_ = generation;
  }
  if (rewrite) {
    dnsRewrite_ = *rewrite;
    dnsRewriteGeneration_ = generation;
    dnsRewriteServer_ = firstServer;
  }
  if (lookup) {
    fullLookup_ = lookup->ms ? FullLookup::answered(*lookup->ms) : FullLookup::noAnswer();
    fullLookupGeneration_ = generation;
    nextFullLookup_ = now + secondsSpan(policy_.fullLookupInterval);
  }
  if (captive) {
    captive_ = *captive;
    captiveGeneration_ = generation;
    if (*captive == CaptiveResult::captive) {
      const double interval = std::chrono::duration<double>(policy_.probeInterval).count();
      captiveBackoff_ = std::min(policy_.captiveRecheckLimit, std::max(2 * captiveBackoff_, interval));
      nextCaptiveRecheck_ = now + secondsSpan(captiveBackoff_);
    } else {
      captiveBackoff_ = 0;
    }
  }

  if (const std::optional<NetworkKey> key = network.key()) {
    const SampleTag tag = speedTestRunning_ ? SampleTag::speedTest : SampleTag::normal;
    auto file = [&](HopID hop, std::optional<double> ms, std::optional<ProbeMethod> method) {
      const Sample sample{hop, now, ms, tag, method};
      store_.record(sample, *key);
      if (recorder_) record(TraceEvent::sample(sample, *key));
    };
    file(HopID::link, network.link.isDown() ? std::nullopt : std::optional<double>(0.0), std::nullopt);
    if (router) file(HopID::router, router->ms, router->method);
    if (firstServer) file(HopID::dns, dns ? dns->ms : std::nullopt, std::nullopt);
    // Without ping sockets the internet addresses were reached by TCP connects.
    const std::optional<double> internetMs = internet ? internet->ms : std::nullopt;
    file(HopID::internet, internetMs,
         internetMs && probes_->pingsRefused() ? std::optional(ProbeMethod::tcp) : std::nullopt);
    if (recorder_) record(TraceEvent::link(LinkReading::of(network), now));
  }

  EngineSnapshot snapshot = EngineSnapshot::build(
      network, store_, captive_,
      interceptionGeneration_ == generation ? interception_ : InterceptionResult::unknown,
      dnsRewriteGeneration_ == generation ? dnsRewrite_ : DNSRewriteResult::unknown, policy_, speedTestRunning_, now);
  snapshot.dnsFullLookup = fullLookupGeneration_ == generation ? fullLookup_ : FullLookup::notYet();
  snapshot.speedTestRunning = speedTestRunning_;

  const auto internetHealth = snapshot.hops.find(HopID::internet);
  lastInternet_ = internetHealth == snapshot.hops.end() ? HopStatus::unknown : internetHealth->second.status;
  if (captive) internetAtCaptiveCheck_ = lastInternet_;
  co_return snapshot;
}

}  // namespace pulsebay
