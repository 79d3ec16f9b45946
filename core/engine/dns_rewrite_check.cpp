/*
 * Judges a resolver by two address lookups made together, one with a known answer and one for a
 * name that should not exist. check collects the replies and decide, which does no input or
 * output, turns them into a verdict. To decide, a missing reply and a malformed one are the same.
 */
#include "engine/dns_rewrite_check.hpp"

#include <set>

#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "engine/random_bits.hpp"

namespace pulsebay {

asio::awaitable<DNSRewriteResult> DNSRewriteCheck::check(std::string server,
                                                         std::chrono::steady_clock::duration timeout) const {
  using namespace asio::experimental::awaitable_operators;
  // Waits for both lookups. A failed one yields an absent value, not an exception, so it does not
  // cancel the other.
  auto [checkReply, randomReply] =
      co_await (prober.answer(server, checkHost, timeout) && prober.answer(server, randomName(nxDomain), timeout));
  co_return decide(checkReply, randomReply, expectedAnswer);
}

DNSRewriteResult DNSRewriteCheck::decide(const std::optional<Bytes>& checkReply,
                                         const std::optional<Bytes>& randomReply, std::string_view expectedAnswer) {
  const auto checked = checkReply ? DNSPacket::addresses(*checkReply) : std::nullopt;
  const auto random = randomReply ? DNSPacket::addresses(*randomReply) : std::nullopt;
  // Comes first because an address for the random name settles the matter even without a usable
  // check reply.
  if (random && !random->addresses.empty()) return DNSRewriteResult::rewritten;
  if (checked && !checked->addresses.empty()) {
    // A set ignores order and repeats. The expected address given twice passes this test but not
    // the size test below, and ends as unknown.
    const std::set<std::string> got(checked->addresses.begin(), checked->addresses.end());
    if (got != std::set<std::string>{std::string(expectedAnswer)}) return DNSRewriteResult::rewritten;
    if (checked->addresses.size() == 1) {
      if (!random) return DNSRewriteResult::unknown;
      // No such name, or no address for it, is the honest outcome; another code proves nothing
      // either way.
      if (random->rcode == 3 || random->rcode == 0) return DNSRewriteResult::untouched;
      return DNSRewriteResult::unknown;
    }
  }
  return DNSRewriteResult::unknown;
}

std::string DNSRewriteCheck::randomName(std::string_view zone) {
  return fmt::format("{:016x}.{}", randomUInt64(), zone);
}

}  // namespace pulsebay
