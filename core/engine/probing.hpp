#pragma once
// The engine's probes. The live implementation sends real packets; tests give a fake.
//
// Every operation is a coroutine awaited on the engine's io_context executor (not the scheduler's
// strand): the probes of one round run at the same time, so an implementation must allow several
// calls at once. None fails or throws: each keeps its own time limit, and an absent time is a
// lost sample to the engine. Arguments are taken by value, since they outlive the caller's frame.

#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "model/check_results.hpp"

namespace pulsebay {

class Probing {
 public:
  virtual ~Probing() = default;

  // Milliseconds of an ICMP echo answer from `host` (an address), absent when none came in time.
  virtual asio::awaitable<std::optional<double>> ping(std::string host) = 0;
  // Milliseconds until the resolver `server` answered a question for `name`, absent when it didn't.
  virtual asio::awaitable<std::optional<double>> query(std::string server, std::string name) = 0;
  virtual asio::awaitable<CaptiveResult> checkCaptivePortal() = 0;
  virtual asio::awaitable<InterceptionResult> checkInterception() = 0;
  // Whether the resolver `server` invents or changes answers.
  virtual asio::awaitable<DNSRewriteResult> checkDNSRewrite(std::string server) = 0;
  // Milliseconds until a TCP connection to `host`:`port` was answered (a refusal is an answer),
  // absent when it was not.
  virtual asio::awaitable<std::optional<double>> measure(std::string host, std::uint16_t port) = 0;
  // True while the system refuses this process's ping sockets, so that `ping` of an internet
  // address answers with a TCP connect time instead of an echo.
  virtual bool pingsRefused() const { return false; }
};

}  // namespace pulsebay
