// ICMP datagrams handed to the ping socket, with or without an IPv4 header in front.

#include "engine/icmp_pinger.hpp"
#include "fuzz_check.hpp"

using namespace pulsebay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto reply = ICMPPinger::parseReply(fuzz::bytes(data, size));
  if (reply) FUZZ_CHECK(size >= 8);
  (void)ICMPPinger::checksum(fuzz::bytes(data, size));
  return 0;
}
