/*
 * Forwards each probe operation to the object in the options that performs it, adding the matching
 * time limit. Construction completes those options by handing the worker to the two web checks and
 * the resolver to the rewrite check, replacing what the caller had put there. The coroutines use
 * this object's members, so it must outlive them.
 */
#include "engine/live_probes.hpp"

#include <algorithm>

#include "engine/tcp_answer.hpp"

namespace pulsebay {

LiveProbes::LiveProbes() : LiveProbes(Options{}) {}

// The pool is declared before the options and so is destroyed after them, while their checks hold
// executors that refer to it.
LiveProbes::LiveProbes(Options options) : ownWorkers_(std::make_unique<asio::thread_pool>(2)), options_(std::move(options)) {
  options_.portal.worker = ownWorkers_->get_executor();
  options_.tls.worker = ownWorkers_->get_executor();
  options_.rewrite.prober = options_.resolver;
}

LiveProbes::LiveProbes(asio::any_io_executor worker, Options options) : options_(std::move(options)) {
  options_.portal.worker = worker;
  options_.tls.worker = worker;
  options_.rewrite.prober = options_.resolver;
}

LiveProbes::~LiveProbes() {
  // Waits for the work on the own pool to finish while the other members still exist. A worker
  // passed in is left to its owner.
  if (ownWorkers_) ownWorkers_->join();
}

asio::awaitable<std::optional<double>> LiveProbes::ping(std::string host) {
  const ICMPPinger::Echo echo = co_await pinger_.echo(host, options_.pingTimeout);
  cannotPing_ = echo.cannotPing;
  if (!echo.cannotPing) co_return echo.milliseconds;
  const auto& internet = options_.internetAddresses;
  // Compared as text, so the host must be spelled exactly as in the options; otherwise a refused
  // ping gives no time.
  if (std::find(internet.begin(), internet.end(), host) == internet.end()) co_return std::nullopt;
  const std::optional<double> connect = co_await TCPAnswer::measure(host, options_.internetTCPPort, options_.pingTimeout);
  co_return connect;
}

asio::awaitable<std::optional<double>> LiveProbes::query(std::string server, std::string name) {
  const std::optional<double> ms = co_await options_.resolver.query(std::move(server), std::move(name), options_.dnsTimeout);
  co_return ms;
}

asio::awaitable<CaptiveResult> LiveProbes::checkCaptivePortal() {
  const CaptiveResult result = co_await options_.portal.check(options_.captiveTimeout);
  co_return result;
}

asio::awaitable<InterceptionResult> LiveProbes::checkInterception() {
  const InterceptionResult result = co_await options_.tls.check(options_.interceptionTimeout);
  co_return result;
}

asio::awaitable<DNSRewriteResult> LiveProbes::checkDNSRewrite(std::string server) {
  const DNSRewriteResult result = co_await options_.rewrite.check(std::move(server), options_.dnsTimeout);
  co_return result;
}

asio::awaitable<std::optional<double>> LiveProbes::measure(std::string host, std::uint16_t port) {
  const std::optional<double> ms = co_await TCPAnswer::measure(std::move(host), port, options_.pingTimeout);
  co_return ms;
}

}  // namespace pulsebay
