#pragma once
// A DNS choice: asked for by the user, or read back from the servers in effect.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dns/dns_provider.hpp"

namespace pulsebay {

class DNSSelection {
 public:
  // One of the table's providers.
  struct Provider {
    DNSProviderID id;
    bool operator==(const Provider&) const = default;
  };
  // The user's saved custom list.
  struct Custom {
    std::vector<std::string> servers;
    bool operator==(const Custom&) const = default;
  };
  // Servers in effect that are neither a provider, the custom list nor the router's.
  struct Other {
    std::vector<std::string> servers;
    bool operator==(const Other&) const = default;
  };
  // Automatic DNS: the servers the network hands out.
  struct Router {
    bool operator==(const Router&) const = default;
  };

  DNSSelection() : value_(Router{}) {}
  static DNSSelection provider(DNSProviderID id) { return DNSSelection(Provider{id}); }
  static DNSSelection custom(std::vector<std::string> servers) { return DNSSelection(Custom{std::move(servers)}); }
  static DNSSelection other(std::vector<std::string> servers) { return DNSSelection(Other{std::move(servers)}); }
  static DNSSelection router() { return DNSSelection(Router{}); }

  const std::variant<Provider, Custom, Other, Router>& value() const { return value_; }

  // "Cloudflare", "Custom", "Other", "Router's DNS", …
  std::string displayName() const;
  // The display name, the detail and "Encrypted", those present joined by " · ".
  std::string statusLine(const std::optional<std::string>& detail, bool encrypted) const;
  // The addresses to write: absent when nothing is to be written, empty for automatic DNS.
  std::optional<std::vector<std::string>> servers() const;

  bool operator==(const DNSSelection&) const = default;

 private:
  template <class T>
  explicit DNSSelection(T value) : value_(std::move(value)) {}
  std::variant<Provider, Custom, Other, Router> value_;
};

}  // namespace pulsebay
