// The body of the public-address trace page.

#include "engine/public_ip.hpp"
#include "fuzz_check.hpp"

using namespace pulsebay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const auto answer = PublicIP::parseTrace(fuzz::text(data, size))) {
    FUZZ_CHECK(isIPAddress(answer->ip));
  }
  return 0;
}
