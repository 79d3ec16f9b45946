#pragma once
// In-memory stand-ins for the engine's seams: a network reader the test sets by hand, probes with
// fixed answers that can be held until the test lets them go, and a wait between rounds that ends
// only when the test says so. No real time passes and nothing touches the network.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "engine/interval_wait.hpp"
#include "engine/network_reading.hpp"
#include "engine/probing.hpp"

namespace pulsebay::fakes {

// A wait of its own that only the test ends: a timer that never expires unless cancelled.
class Gate {
 public:
  asio::awaitable<void> pass() {
    const auto executor = co_await asio::this_coro::executor;
    auto timer = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
    timers_.push_back(timer);
    co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
  void open() {
    for (const auto& timer : timers_) timer->cancel();
    timers_.clear();
  }
  std::size_t waiting() const { return timers_.size(); }

 private:
  std::vector<std::shared_ptr<asio::steady_timer>> timers_;
};

class FakeNetwork final : public NetworkReading {
 public:
  NetworkSnapshot snapshot;
  int currentCalls = 0;
  std::vector<std::shared_ptr<NetworkChangeStream>> streams;

  asio::awaitable<NetworkSnapshot> current() override {
    ++currentCalls;
    co_return snapshot;
  }
  int failingChanges = 0;  // this many calls of changes() throw (a fault the engine must survive)

  std::shared_ptr<NetworkChangeStream> changes() override {
    if (failingChanges > 0) {
      --failingChanges;
      throw std::runtime_error("no change stream");
    }
    streams.push_back(NetworkChangeStream::make());
    return streams.back();
  }
  // A change of network as the reader would publish it.
  void publish(const NetworkSnapshot& next) {
    snapshot = next;
    for (const auto& stream : streams) stream->push(next);
  }
};

class FakeProbes final : public Probing {
 public:
  std::map<std::string, double> pingAnswers;  // a host not listed doesn't answer
  std::map<std::string, double> tcpAnswers;
  std::map<std::string, double> queryAnswers;  // by server; every name
  CaptiveResult captive = CaptiveResult::open;
  InterceptionResult interception = InterceptionResult::clear;
  DNSRewriteResult rewrite = DNSRewriteResult::untouched;
  bool hold = false;       // probes wait for release()
  bool throwOnce = false;  // the next probe throws (a fault the engine must survive)
  bool refusePings = false;  // as a system that refuses ping sockets: internet times are TCP times
  std::vector<std::string> calls;

  void release() {
    hold = false;
    gate_.open();
  }
  std::size_t held() const { return gate_.waiting(); }
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& call : calls) n += call.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  bool pingsRefused() const override { return refusePings; }
  asio::awaitable<std::optional<double>> ping(std::string host) override {
    co_await enter("ping " + host);
    co_return find(pingAnswers, host);
  }
  asio::awaitable<std::optional<double>> query(std::string server, std::string name) override {
    co_await enter("query " + server + " " + name);
    co_return find(queryAnswers, server);
  }
  asio::awaitable<CaptiveResult> checkCaptivePortal() override {
    co_await enter("captive");
    co_return captive;
  }
  asio::awaitable<InterceptionResult> checkInterception() override {
    co_await enter("interception");
    co_return interception;
  }
  asio::awaitable<DNSRewriteResult> checkDNSRewrite(std::string server) override {
    co_await enter("rewrite " + server);
    co_return rewrite;
  }
  asio::awaitable<std::optional<double>> measure(std::string host, std::uint16_t port) override {
    co_await enter("tcp " + host + ":" + std::to_string(port));
    co_return find(tcpAnswers, host);
  }

 private:
  static std::optional<double> find(const std::map<std::string, double>& answers, const std::string& key) {
    const auto it = answers.find(key);
    if (it == answers.end()) return std::nullopt;
    return it->second;
  }
  asio::awaitable<void> enter(std::string call) {
    calls.push_back(std::move(call));
    if (throwOnce) {
      throwOnce = false;
      throw std::runtime_error("probe failed");
    }
    if (hold) co_await gate_.pass();
  }
  Gate gate_;
};

// The pause between rounds; it ends when the test calls elapse() (or the scheduler cancels it).
class ManualWait final : public IntervalWait {
 public:
  std::vector<std::chrono::steady_clock::duration> requested;
  int cancels = 0;
  bool throwOnce = false;  // the next wait throws at once (a fault the engine must survive)

  asio::awaitable<void> wait(std::chrono::steady_clock::duration interval) override {
    requested.push_back(interval);
    if (throwOnce) {
      throwOnce = false;
      throw std::runtime_error("wait failed");
    }
    waiting_ = true;
    co_await gate_.pass();
    waiting_ = false;
  }
  void cancel() override {
    ++cancels;
    gate_.open();
  }
  void elapse() { gate_.open(); }
  bool waiting() const { return waiting_; }

 private:
  Gate gate_;
  bool waiting_ = false;
};

}  // namespace pulsebay::fakes
