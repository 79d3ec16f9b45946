// Service bindings of the discovery reply: designations with their ALPN, port and address hints,
// and the endpoint chosen for a server address.

#include "dns/designated_resolver.hpp"
#include "dns/server_list_validator.hpp"
#include "fuzz_check.hpp"

using namespace pulsebay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto reply = fuzz::bytes(data, size);

  const auto found = DesignatedResolver::designations(reply);
  for (const auto& designation : found) {
    FUZZ_CHECK(fuzz::isUTF8(designation.target));
    for (const auto& alpn : designation.alpn) FUZZ_CHECK(fuzz::isUTF8(alpn));
    for (const auto& address : designation.addresses) {
      // Fails both for text that is no address and for an address spelled in another way than its
      // canonical form.
      FUZZ_CHECK(ServerListValidator::canonical(address) == address);
    }
  }

  // One documentation address of each family, so the same reply is tried for an IPv4 and an IPv6
  // server.
  for (const char* server : {"192.0.2.53", "2001:db8::53"}) {
    if (const auto endpoint = DesignatedResolver::choose(server, reply)) {
      FUZZ_CHECK(!endpoint->target.empty());
      // Holds in one direction only: a chosen endpoint implies an offer, but an offer without an
      // endpoint passes.
      FUZZ_CHECK(DesignatedResolver::offersEncryption(server, reply));
    }
  }

  const auto values = DesignatedResolver::alpnValues(reply);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Compares every pair, so a repeat fails even when other values stand between the two.
    for (std::size_t k = i + 1; k < values.size(); ++k) FUZZ_CHECK(values[i] != values[k]);
  }
  return 0;
}
