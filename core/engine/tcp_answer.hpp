#pragma once
// Time to a TCP answer from an IPv4 address and port. A refused connection is an answer: a host that
// sends a reset has answered.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

namespace pulsebay::TCPAnswer {

// Milliseconds until the connection was accepted or refused; absent at once for a host that is not
// an IPv4 address, port 0 and any other failure (no route, say), and absent at the time limit.
asio::awaitable<std::optional<double>> measure(std::string host, std::uint16_t port,
                                               std::chrono::steady_clock::duration timeout);

}  // namespace pulsebay::TCPAnswer
