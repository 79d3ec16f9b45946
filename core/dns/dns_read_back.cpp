/*
 * Turns the server lists of the current network into one DNSSelection. The lists are first brought
 * to canonical text so that different spellings of an address compare equal, then the cases are
 * tried in order: tunnel, manual list, automatic DNS. The first case that fits decides, so their
 * order matters.
 */
#include "dns/dns_read_back.hpp"

#include <algorithm>
#include <set>

#include "dns/server_list_validator.hpp"

namespace pulsebay::DNSReadBack {
namespace {

// Each address in its canonical text; anything else (a host name) stays as typed.
std::vector<std::string> canonicalList(const std::vector<std::string>& list) {
  std::vector<std::string> result;
  result.reserve(list.size());
  for (const auto& entry : list) result.push_back(ServerListValidator::canonical(entry).value_or(entry));
  return result;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Whether some entry of `list` is missing from `within`.
bool anyOutside(const std::vector<std::string>& list, const std::vector<std::string>& within) {
  // An empty `list` has nothing outside, so this is false for it.
  return std::any_of(list.begin(), list.end(), [&](const std::string& item) { return !contains(within, item); });
}

}  // namespace

DNSSelection selection(const std::vector<std::string>& manualIn, const std::vector<std::string>& effectiveIn,
                       const std::vector<std::string>& ownIn, bool tunnel,
                       const std::optional<std::vector<std::string>>& customIn) {
  const auto manual = canonicalList(manualIn);
  const auto effective = canonicalList(effectiveIn);
  const auto own = canonicalList(ownIn);

  // Decided before any comparison: under a tunnel even a manual list that matches a provider reads
  // as other.
  if (tunnel) return DNSSelection::other(effective);

  if (!manual.empty()) {
    // A server in effect that the manual list lacks means the manual list isn't what decides.
    if (anyOutside(effective, manual)) return DNSSelection::other(effective);
    for (const auto& row : DNSProvider::all()) {
      const auto addresses = row.addresses();
      if (addresses.empty()) continue;
      if (!anyOutside(manual, addresses)) return DNSSelection::provider(row.id);
    }
    if (!customIn) return DNSSelection::other(manual);
    const auto custom = canonicalList(*customIn);
    // Compared as sets, so order and duplicates don't matter; the selection returned keeps the
    // manual list's order.
    const std::set<std::string> customSet(custom.begin(), custom.end());
    const std::set<std::string> manualSet(manual.begin(), manual.end());
    if (customSet == manualSet) return DNSSelection::custom(manual);
    return DNSSelection::other(manual);
  }

  // With no servers of its own to compare against, the service counts as automatic.
  if (!own.empty() && anyOutside(effective, own)) return DNSSelection::other(effective);
  return DNSSelection::router();
}

DNSSelection selection(const NetworkSnapshot& snapshot, const std::optional<std::vector<std::string>>& custom) {
  return selection(snapshot.manualDNSServers, snapshot.dnsServers, snapshot.ownDNSServers,
                   isTunnelInterfaceName(snapshot.primaryInterface), custom);
}

}  // namespace pulsebay::DNSReadBack
