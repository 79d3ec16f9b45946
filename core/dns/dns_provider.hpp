#pragma once
// The public DNS resolvers the user can switch to, and the router's DNS.

#include <optional>
#include <string>
#include <vector>

#include "model/raw_value.hpp"

namespace pulsebay {

enum class DNSProviderID { router, cloudflare, quad9, google, openDNS };

template <>
struct EnumNames<DNSProviderID> {
  static constexpr std::array<std::pair<DNSProviderID, std::string_view>, 5> items{{
      {DNSProviderID::router, "router"},
      {DNSProviderID::cloudflare, "cloudflare"},
      {DNSProviderID::quad9, "quad9"},
      {DNSProviderID::google, "google"},
      {DNSProviderID::openDNS, "openDNS"},
  }};
};

// One row of the provider table.
struct DNSProvider {
  DNSProviderID id = DNSProviderID::router;
  std::string name;
  std::vector<std::string> ipv4;
  std::vector<std::string> ipv6;
  std::optional<std::string> dohURL;  // the provider's DNS-over-HTTPS endpoint; stored, never used

  // IPv4 addresses, then IPv6 addresses.
  std::vector<std::string> addresses() const;

  // The table: one row per provider, in `DNSProviderID` order. Built once, never changed.
  static const std::vector<DNSProvider>& all();
  // The row of `id`, or null.
  static const DNSProvider* find(DNSProviderID id);

  bool operator==(const DNSProvider&) const = default;
};

}  // namespace pulsebay

template <>
struct std::hash<pulsebay::DNSProviderID> {
  std::size_t operator()(pulsebay::DNSProviderID id) const noexcept { return static_cast<std::size_t>(id); }
};
