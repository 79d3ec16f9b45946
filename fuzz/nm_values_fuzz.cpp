// DNS values from NetworkManager's and resolved's D-Bus properties: a profile's ipv4.dns (numbers in
// network order) and ipv6.dns (byte arrays of any length), its VPN service, and address bytes of
// any family and length.

#include <fuzzer/FuzzedDataProvider.h>
#include <sys/socket.h>

#include "model/address_text.hpp"
#include "platform/nm_dns_settings.hpp"
#include "bus_text.hpp"
#include "fuzz_check.hpp"

using namespace pulsebay;
using pulsebay::fuzz::busText;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);

  // Address bytes as resolved reports them.
  const int family = input.ConsumeBool() ? AF_INET : (input.ConsumeBool() ? AF_INET6 : input.ConsumeIntegral<int>());
  const auto bytes = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 20));
  if (const auto text = addressText(family, bytes)) {
    FUZZ_CHECK(addressBytes(family, *text) == bytes);
  }

  NMSettings settings;
  std::vector<std::uint32_t> v4;
  for (std::size_t n = input.ConsumeIntegralInRange<std::size_t>(0, 6); n > 0; --n) {
    v4.push_back(input.ConsumeIntegral<std::uint32_t>());
  }
  std::vector<std::vector<std::uint8_t>> v6;
  for (std::size_t n = input.ConsumeIntegralInRange<std::size_t>(0, 6); n > 0; --n) {
    v6.push_back(input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 18)));
  }
  if (input.ConsumeBool()) settings["ipv4"]["dns"] = sdbus::Variant(v4);
  if (input.ConsumeBool()) settings["ipv6"]["dns"] = sdbus::Variant(v6);
  if (input.ConsumeBool()) settings["ipv4"]["dns"] = sdbus::Variant(busText(input, 32));
  settings["connection"]["type"] = sdbus::Variant(busText(input, 32));
  if (input.ConsumeBool()) settings["vpn"]["service-type"] = sdbus::Variant(busText(input, 64));

  std::vector<std::string> servers;
  try {
    servers = NMDNSSettings::dnsServers(settings);
  } catch (const sdbus::Error&) {
    return 0;  // a value of the wrong type is refused as NetworkManager's own error would be
  }
  for (const auto& server : servers) {
    FUZZ_CHECK(addressBytes(AF_INET, server) || addressBytes(AF_INET6, server));
  }
  (void)NMDNSSettings::vpnServiceType(settings);

  // Written back, the same servers are read again.
  const NMSettings written = NMDNSSettings::withDNS(settings, servers);
  FUZZ_CHECK(NMDNSSettings::dnsServers(written) == servers);
  const NMSettings cleared = NMDNSSettings::withDNS(settings, std::nullopt);
  FUZZ_CHECK(NMDNSSettings::dnsServers(cleared).empty());

  // Typed text: only addresses are taken.
  std::vector<std::string> typed;
  while (input.remaining_bytes() > 0) typed.push_back(busText(input, 48));
  for (const auto& server : NMDNSSettings::dnsServers(NMDNSSettings::withDNS(settings, typed))) {
    FUZZ_CHECK(addressBytes(AF_INET, server) || addressBytes(AF_INET6, server));
  }
  return 0;
}
