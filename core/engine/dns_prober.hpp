#pragma once
// One DNS question over UDP to a server, waiting for the matching reply until a deadline.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "engine/dns_packet.hpp"
#include "engine/dns_server_address.hpp"

namespace pulsebay {

struct DNSExchange {
  Bytes reply;
  std::chrono::steady_clock::duration elapsed{};
};

// Each call uses its own socket and id; calls may run at the same time. `port` is 53 except in
// test networks.
struct DNSProber {
  std::uint16_t port = 53;

  // Sends `packet` on a connected UDP socket and returns the first reply with id `id` that repeats
  // the packet's question, with the time since the send began. Stray datagrams are skipped until
  // the deadline; an ICMP port-unreachable (a refused connected socket) ends it at once.
  static asio::awaitable<std::optional<DNSExchange>> exchange(DNSServerAddress server, Bytes packet,
                                                              std::uint16_t id,
                                                              std::chrono::steady_clock::duration timeout,
                                                              std::uint16_t port = 53);

  // Milliseconds until an A query for `name` was answered with NOERROR or NXDOMAIN.
  asio::awaitable<std::optional<double>> query(std::string server, std::string name,
                                               std::chrono::steady_clock::duration timeout) const;

  // The raw reply to an A query for `name`.
  asio::awaitable<std::optional<Bytes>> answer(std::string server, std::string name,
                                               std::chrono::steady_clock::duration timeout) const;
};

}  // namespace pulsebay
