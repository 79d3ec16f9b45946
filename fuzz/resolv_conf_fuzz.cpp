// resolv.conf as the C library reads it: at most three servers, each an address, none loopback.

#include "platform/resolv_conf.hpp"
#include "fuzz_check.hpp"

using namespace pulsebay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto servers = ResolvConf::nameservers(fuzz::text(data, size));
  FUZZ_CHECK(servers.size() <= 3);
  for (const auto& server : servers) {
    FUZZ_CHECK(!server.empty());
    FUZZ_CHECK(!ResolvConf::isLoopback(server));
  }
  return 0;
}
