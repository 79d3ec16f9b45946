// The name servers of a NetworkManager IP configuration object, as its D-Bus properties give them:
// "NameserverData" entries with address text (an IPv6 one may carry a zone), else the older
// "Nameservers" numbers or byte arrays. Any value may be of another type than expected.

#include <sys/socket.h>

#include <algorithm>

#include "model/address_text.hpp"
#include "platform/network_manager_client.hpp"
#include "bus_text.hpp"
#include "fuzz_check.hpp"

using namespace pulsebay;
using pulsebay::fuzz::busText;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const int family = input.ConsumeBool() ? AF_INET : AF_INET6;
  NMProperties config;

  if (input.ConsumeBool()) {
    if (input.ConsumeBool()) {
      std::vector<NMProperties> entries;
      for (std::size_t n = input.ConsumeIntegralInRange<std::size_t>(0, 6); n > 0; --n) {
        NMProperties entry;
        switch (input.ConsumeIntegralInRange(0, 2)) {
          case 0: entry["address"] = sdbus::Variant(busText(input, 64)); break;
          case 1: entry["address"] = sdbus::Variant(input.ConsumeIntegral<std::uint32_t>()); break;
          default: break;
        }
        if (input.ConsumeBool()) entry["uri"] = sdbus::Variant(busText(input, 32));
        entries.push_back(std::move(entry));
      }
      config["NameserverData"] = sdbus::Variant(entries);
    } else {
      config["NameserverData"] = sdbus::Variant(busText(input, 32));
    }
  }
  switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0: {
      std::vector<std::uint32_t> numbers;
      for (std::size_t n = input.ConsumeIntegralInRange<std::size_t>(0, 6); n > 0; --n) {
        numbers.push_back(input.ConsumeIntegral<std::uint32_t>());
      }
      config["Nameservers"] = sdbus::Variant(numbers);
      break;
    }
    case 1: {
      std::vector<std::vector<std::uint8_t>> arrays;
      for (std::size_t n = input.ConsumeIntegralInRange<std::size_t>(0, 6); n > 0; --n) {
        arrays.push_back(input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 18)));
      }
      config["Nameservers"] = sdbus::Variant(arrays);
      break;
    }
    default: break;
  }

  const auto servers = NetworkManagerClient::configServers(family, config);
  for (std::size_t i = 0; i < servers.size(); ++i) {
    // Each server once, an address of the object's family (with its zone, if any, after "%").
    FUZZ_CHECK(std::count(servers.begin(), servers.end(), servers[i]) == 1);
    const auto& server = servers[i];
    FUZZ_CHECK(addressBytes(family, server.substr(0, server.find('%'))));
  }
  return 0;
}
