/*
 * Holds the fixed provider table and the lookups over it. The rows are built on first use, and
 * find() scans them and hands out pointers into that table, so callers don't own what they get.
 */
#include "dns/dns_provider.hpp"

namespace pulsebay {

// Joins copies of both lists; the router row has neither, so its result is empty.
std::vector<std::string> DNSProvider::addresses() const {
  std::vector<std::string> result = ipv4;
  result.insert(result.end(), ipv6.begin(), ipv6.end());
  return result;
}

// A new DNSProviderID needs a row here too: without one, find() returns null and callers use their
// fallbacks.
const std::vector<DNSProvider>& DNSProvider::all() {
  // A function-local static: built once, thread-safe.
  static const std::vector<DNSProvider> table{
      {DNSProviderID::router, "Router", {}, {}, std::nullopt},
      {DNSProviderID::cloudflare,
       "Cloudflare",
       {"1.1.1.1", "1.0.0.1"},
       {"2606:4700:4700::1111", "2606:4700:4700::1001"},
       "https://cloudflare-dns.com/dns-query"},
      {DNSProviderID::quad9,
       "Quad9",
       {"9.9.9.9", "149.112.112.112"},
       {"2620:fe::fe", "2620:fe::9"},
       "https://dns.quad9.net/dns-query"},
      {DNSProviderID::google,
       "Google",
       {"8.8.8.8", "8.8.4.4"},
       {"2001:4860:4860::8888", "2001:4860:4860::8844"},
       "https://dns.google/dns-query"},
      {DNSProviderID::openDNS,
       "OpenDNS",
       {"208.67.222.222", "208.67.220.220"},
       {"2620:119:35::35", "2620:119:53::53"},
       "https://doh.opendns.com/dns-query"},
  };
  return table;
}

const DNSProvider* DNSProvider::find(DNSProviderID id) {
  for (const auto& row : all()) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

}  // namespace pulsebay
