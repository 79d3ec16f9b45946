#pragma once
// Whether a resolver changes answers: it is asked, at the same time, for a check host whose one
// IPv4 answer is known, and for a fresh random name under a zone where no name exists.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "engine/dns_prober.hpp"
#include "model/check_results.hpp"

namespace pulsebay {

struct DNSRewriteCheck {
  std::string checkHost = "a.root-servers.net";
  std::string expectedAnswer = "198.41.0.4";  // the check host's one A record
  std::string nxDomain = "example.net";       // a zone with no names under it
  DNSProber prober;

  // `unknown` on every failure of the network or the server; only an answered random name or a
  // check answer other than the expected one counts as rewriting.
  asio::awaitable<DNSRewriteResult> check(std::string server, std::chrono::steady_clock::duration timeout) const;

  static DNSRewriteResult decide(const std::optional<Bytes>& checkReply, const std::optional<Bytes>& randomReply,
                                 std::string_view expectedAnswer);

  // 16 lowercase hexadecimal digits of a fresh random 64-bit value, ".", and the zone.
  static std::string randomName(std::string_view zone);
};

}  // namespace pulsebay
