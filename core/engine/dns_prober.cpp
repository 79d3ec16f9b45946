/*
 * Sends one UDP query and awaits its reply in an asio coroutine. query and answer both parse the
 * server text, draw an id and pass the packet to exchange, which owns the socket and filters what
 * arrives. query then reduces the reply to a time, while answer hands on its bytes. A bad address,
 * a socket error and a missed deadline all look the same to the caller: an absent result.
 */
#include "engine/dns_prober.hpp"

#include <array>

#include <asio/buffer.hpp>

#include "engine/deadline_race.hpp"
#include "engine/random_bits.hpp"

namespace pulsebay {

namespace {

constexpr std::size_t receiveSize = 1500;

std::uint16_t randomID() { return static_cast<std::uint16_t>(randomUInt64() & 0xFFFF); }

}  // namespace

asio::awaitable<std::optional<DNSExchange>> DNSProber::exchange(DNSServerAddress server, Bytes packet,
                                                                std::uint16_t id,
                                                                std::chrono::steady_clock::duration timeout,
                                                                std::uint16_t port) {
  using Clock = std::chrono::steady_clock;
  asio::ip::udp::socket socket(co_await asio::this_coro::executor);
  std::error_code error;
  socket.open(server.isIPv6 ? asio::ip::udp::v6() : asio::ip::udp::v4(), error);
  if (error) co_return std::nullopt;
  // Taken before connect and send, so the elapsed time includes both and the deadline counts from
  // the same instant.
  const auto start = Clock::now();
  const auto deadline = start + timeout;
  // Connecting a UDP socket sends nothing; it limits receiving to datagrams from this server.
  socket.connect(server.endpoint(port), error);
  if (error) co_return std::nullopt;
  const std::size_t sent = socket.send(asio::buffer(packet), 0, error);
  if (error || sent < packet.size()) co_return std::nullopt;

  // Declared after the socket, so it is destroyed before the socket it was given.
  const CancelAtDeadline<asio::ip::udp::socket> limit(socket, deadline);
  std::array<std::uint8_t, receiveSize> buffer{};
  while (Clock::now() < deadline) {
    const auto [receiveError, size] = co_await socket.async_receive(asio::buffer(buffer), asTuple);
    const auto elapsed = Clock::now() - start;
    // The time is checked again after the wait, so a reply picked up at or after the timeout does
    // not count.
    if (receiveError || size == 0 || elapsed >= timeout) co_return std::nullopt;
    const std::span<const std::uint8_t> reply(buffer.data(), size);
    const auto head = DNSPacket::header(reply);
    // A datagram with the wrong id or question, such as one meant for another query, is dropped
    // and the wait goes on.
    if (!head || head->id != id || !DNSPacket::matchesQuestion(packet, reply)) continue;
    co_return DNSExchange{Bytes(reply.begin(), reply.end()), elapsed};
  }
  co_return std::nullopt;
}

asio::awaitable<std::optional<double>> DNSProber::query(std::string server, std::string name,
                                                        std::chrono::steady_clock::duration timeout) const {
  const auto address = DNSServerAddress::parse(server);
  if (!address) co_return std::nullopt;
  const std::uint16_t id = randomID();
  const auto result = co_await exchange(*address, DNSPacket::query(id, name, DNSPacket::typeA), id, timeout, port);
  if (!result) co_return std::nullopt;
  const auto head = DNSPacket::header(result->reply);
  // Codes 0 and 3 both show that the server resolved the name, if only to say it does not exist.
  // Others, such as 2 for a server failure, give no time.
  if (!head || (head->rcode != 0 && head->rcode != 3)) co_return std::nullopt;
  co_return milliseconds(result->elapsed);
}

asio::awaitable<std::optional<Bytes>> DNSProber::answer(std::string server, std::string name,
                                                        std::chrono::steady_clock::duration timeout) const {
  const auto address = DNSServerAddress::parse(server);
  if (!address) co_return std::nullopt;
  const std::uint16_t id = randomID();
  auto result = co_await exchange(*address, DNSPacket::query(id, name, DNSPacket::typeA), id, timeout, port);
  if (!result) co_return std::nullopt;
  co_return std::move(result->reply);
}

}  // namespace pulsebay
