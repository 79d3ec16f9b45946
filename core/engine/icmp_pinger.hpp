#pragma once
// Round trip of one ICMP echo to an IPv4 address through the kernel's unprivileged ICMP datagram
// socket ("ping socket"), which net.ipv4.ping_group_range must allow for the process's group.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <asio/awaitable.hpp>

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

 private:
  std::uint16_t identifier_;
  std::atomic<std::uint16_t> sequence_;
};

}  // namespace pulsebay
