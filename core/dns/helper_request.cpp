/*
 * Runs the helper's requests against a `DNSWriting` and turns each outcome into an absent value or
 * a sentence for the user. A set request is validated first, then the services are listed,
 * `DNSServicePlan` picks the targets, and one call writes to all of them. Exceptions derived from
 * `std::exception` that the writer throws become sentences too, so the caller tests the returned
 * optional.
 */
#include "dns/helper_request.hpp"

#include <exception>

#include "dns/dns_service_plan.hpp"
#include "dns/server_list_validator.hpp"

namespace pulsebay::HelperRequest {

HelperPeerPolicy peerPolicy() {
  HelperPeerPolicy policy;
  policy.setDNSAction = std::string(helperIdentifier) + ".set-dns";
  policy.flushCacheAction = std::string(helperIdentifier) + ".flush-cache";
  policy.socketPath = "/run/pulsebay/helper.sock";
  return policy;
}

namespace {

constexpr std::string_view ellipsis = "\u2026";

// At most `maxEchoedEntry` characters: a longer entry keeps its first ones and ends in "…".
std::string echoed(const std::string& entry) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    // UTF-8 continuation bytes (10xxxxxx) belong to the character before them, so they aren't
    // counted.
    if ((static_cast<unsigned char>(entry[i]) & 0xC0) == 0x80) continue;
    if (++characters == maxEchoedEntry) {
      // Room for the ellipsis: cut before this character if any follows it.
      std::size_t next = i + 1;
      while (next < entry.size() && (static_cast<unsigned char>(entry[next]) & 0xC0) == 0x80) ++next;
      if (next == entry.size()) return entry;
      // With 65 ASCII letters, the 64th starts at index 63 and another follows, so 63 letters and
      // the ellipsis remain: 64 characters. `i` is where a character starts, so the cut splits
      // none.
      return entry.substr(0, i) + std::string(ellipsis);
    }
  }
  return entry;
}

// Rebuilds the error around the shortened entry, so that its sentence quotes that one; the other
// two kinds carry no entry.
std::string refusal(const ServerListError& error) {
  switch (error.kind()) {
    case ServerListError::Kind::notAnAddress:
      return ServerListError::notAnAddress(echoed(error.entry())).message();
    case ServerListError::Kind::scopedAddress:
      return ServerListError::scopedAddress(echoed(error.entry())).message();
    case ServerListError::Kind::tooMany:
    case ServerListError::Kind::empty:
      break;
  }
  return error.message();
}

}  // namespace

std::variant<std::vector<std::string>, std::string> validated(const std::vector<std::string>& servers) {
  try {
    return ServerListValidator::validate(servers);
  } catch (const ServerListError& error) {
    return refusal(error);
  }
}

std::optional<std::string> apply(const std::vector<std::string>& servers, DNSWriting& writer) {
  auto checked = validated(servers);
  // A refusal ends the request here, before the writer is touched.
  if (auto* sentence = std::get_if<std::string>(&checked)) return std::move(*sentence);
  return applyValidated(std::get<std::vector<std::string>>(checked), writer);
}

std::optional<std::string> applyValidated(const std::vector<std::string>& canonical, DNSWriting& writer) {
  std::vector<NetworkServiceInfo> services;
  try {
    services = writer.services();
  } catch (const std::exception& error) {
    return std::string("Couldn't change DNS: ") + error.what();
  }

  const std::vector<std::string> targets = DNSServicePlan::targets(services);
  if (targets.empty()) return std::string("No network service to change.");

  try {
    // The writer gets absent servers, not an empty list, for the return to automatic DNS.
    writer.setDNS(canonical.empty() ? std::nullopt : std::optional(canonical), targets);
  } catch (const std::exception& error) {
    return std::string("Couldn't change DNS: ") + error.what();
  }
  return std::nullopt;
}

std::optional<std::string> flush(DNSWriting& writer) {
  try {
    writer.flushCache();
  } catch (const std::exception& error) {
    return std::string("Couldn't flush the DNS cache: ") + error.what();
  }
  return std::nullopt;
}

}  // namespace pulsebay::HelperRequest
