// The helper's side of its socket: frame headers and request bodies from any local process.

#include "platform/helper_wire.hpp"
#include "fuzz_check.hpp"

using namespace pulsebay;

// Uses the same input three ways: as a raw header, as a body to frame, and as an encoded call.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= HelperWire::headerSize) {
    // Takes exactly four bytes; a larger headerSize would still compile and leave the rest zero.
    const unsigned char header[HelperWire::headerSize] = {data[0], data[1], data[2], data[3]};
    if (const auto length = HelperWire::bodyLength(header)) {
      FUZZ_CHECK(*length >= 1 && *length <= HelperWire::maxFrameBody);
    }
  }

  const auto body = fuzz::text(data, size);
  if (const auto framed = HelperWire::frame(body)) {
    FUZZ_CHECK(framed->size() == body.size() + HelperWire::headerSize);
    unsigned char header[HelperWire::headerSize];
    for (std::size_t i = 0; i < HelperWire::headerSize; ++i) header[i] = static_cast<unsigned char>((*framed)[i]);
    FUZZ_CHECK(HelperWire::bodyLength(header) == body.size());
  } else {
    // A refusal is accepted only for an empty body or one over the limit, so a body of exactly
    // maxFrameBody bytes must be framed.
    FUZZ_CHECK(body.empty() || body.size() > HelperWire::maxFrameBody);
  }

  if (const auto call = HelperWire::decodeCall(body)) {
    const std::string again = HelperWire::encode(*call);
    // Compares decoded calls, not bytes, since the input may be written differently from what
    // encode produces.
    FUZZ_CHECK(HelperWire::decodeCall(again) == call);
    if (call->call != HelperCallKind::setDNS) FUZZ_CHECK(call->servers.empty());
  }
  return 0;
}
