/*
 * Times one TCP connect to a literal IPv4 address, on a socket that closes when the coroutine
 * ends.
 */
#include "engine/tcp_answer.hpp"

#include <asio/error.hpp>
#include <asio/ip/tcp.hpp>

#include "engine/deadline_race.hpp"

namespace pulsebay::TCPAnswer {

asio::awaitable<std::optional<double>> measure(std::string host, std::uint16_t port,
                                               std::chrono::steady_clock::duration timeout) {
  using Clock = std::chrono::steady_clock;
  std::error_code error;
  // This parses a literal and asks no DNS, so a name such as "localhost" ends here.
  const auto address = asio::ip::make_address_v4(host, error);
  if (error || port == 0) co_return std::nullopt;
  asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
  const auto start = Clock::now();
  const auto outcome =
      co_await untilDeadline(socket.async_connect(asio::ip::tcp::endpoint(address, port), asTuple), start + timeout);
  // No outcome means the deadline came first; a connect that finished carries its own error code,
  // looked at next.
  if (!outcome) co_return std::nullopt;
  const auto [connectError] = *outcome;
  if (connectError && connectError != asio::error::connection_refused) co_return std::nullopt;
  co_return milliseconds(Clock::now() - start);
}

}  // namespace pulsebay::TCPAnswer
