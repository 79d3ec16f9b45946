// The application's side of the helper socket: reply bodies.

#include "platform/helper_wire.hpp"
#include "fuzz_check.hpp"

using namespace pulsebay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const auto reply = HelperWire::decodeReply(fuzz::text(data, size))) {
    if (reply->reply) FUZZ_CHECK(fuzz::isUTF8(*reply->reply));
    FUZZ_CHECK(HelperWire::decodeReply(HelperWire::encode(*reply)) == reply);
  }
  return 0;
}
