#pragma once
// Round trip of one ICMP echo to an IPv4 address through the kernel's unprivileged ICMP datagram
// socket ("ping socket"), which net.ipv4.ping_group_range must allow for the process's group.
// Sockets are kept open between echoes and reused: each echo has a socket to itself while it runs,
// so concurrent echoes never see each other's replies, and a late reply to an earlier echo is told
// apart by its sequence. Kept sockets stay registered with the loop they were opened on (and close
// with it), so an echo on a kept socket costs its send and its receive and nothing more. An echo
// and its time limit run on the loop that awaits it, which must run them one at a time (one
// thread, or a strand).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <netinet/in.h>

#include <asio/awaitable.hpp>
#include <asio/execution_context.hpp>

#include "engine/dns_packet.hpp"

namespace pulsebay {

class ICMPPinger {
 public:
  // What one echo gave. `cannotPing` is set when the system refused the ICMP socket itself
  // (EACCES/EPERM: the process's group is outside ping_group_range); no time is given then.
  struct Echo {
    std::optional<double> milliseconds;
    bool cannotPing = false;
    bool operator==(const Echo&) const = default;
  };

  struct ReplyID {
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    bool operator==(const ReplyID&) const = default;
  };

  // A random identifier in 1...65535 and sequence 0.
  ICMPPinger();
  // Fixed starting values, for tests of the sequence.
  ICMPPinger(std::uint16_t identifier, std::uint16_t sequence);
  ICMPPinger(const ICMPPinger&) = delete;
  ICMPPinger& operator=(const ICMPPinger&) = delete;

  std::uint16_t identifier() const { return identifier_; }
  std::uint16_t sequence() const { return sequence_.load(); }

  // The round trip in milliseconds, or absent when no reply came in time, the host is not an IPv4
  // address, or the system does not let this process ping.
  asio::awaitable<std::optional<double>> ping(std::string host, std::chrono::steady_clock::duration timeout);
  asio::awaitable<Echo> echo(std::string host, std::chrono::steady_clock::duration timeout);

  static Bytes echoRequest(std::uint16_t identifier, std::uint16_t sequence);
  static std::uint16_t checksum(std::span<const std::uint8_t> bytes);
  // Identifier and sequence of an echo reply (with or without a leading IPv4 header).
  static std::optional<ReplyID> parseReply(std::span<const std::uint8_t> datagram);

  // At most this many sockets stay open on a loop (the engine pings four hosts at once).
  static constexpr std::size_t keptLimit = 8;
  // How many of this pinger's sockets are open between echoes on `context`'s loop; for tests.
  std::size_t keptSockets(asio::execution_context& context) const;

 private:
  asio::awaitable<Echo> exchange(in_addr destination, std::uint16_t sequence, std::chrono::steady_clock::duration timeout);

  std::uint16_t identifier_;
  std::atomic<std::uint16_t> sequence_;
  // Tells this pinger's kept sockets from other pingers' on the same loop.
  std::uint64_t owner_;
};

}  // namespace pulsebay
