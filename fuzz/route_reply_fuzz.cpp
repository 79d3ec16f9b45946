// The kernel's reply to a route lookup: one rtnetlink message, read for the output interface and
// the next hop.

#include <sys/socket.h>

#include "model/address_text.hpp"
#include "platform/rtnetlink.hpp"
#include "fuzz_check.hpp"

using namespace pulsebay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto answer = rtnl::routeAnswer(fuzz::bytes(data, size));
  if (!answer || !answer->gateway) return 0;
  FUZZ_CHECK(addressBytes(AF_INET, *answer->gateway) || addressBytes(AF_INET6, *answer->gateway));
  return 0;
}
