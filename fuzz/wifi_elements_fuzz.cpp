// Information elements and network names from the air: the RSN/WPA security reading and the
// network name as text.

#include "platform/nl80211_reading.hpp"
#include "fuzz_check.hpp"

using namespace pulsebay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto elements = fuzz::text(data, size);
  (void)nl80211::securityOf(elements, false);
  (void)nl80211::securityOf(elements, true);

  const std::string name = nl80211::ssidText(elements);
  FUZZ_CHECK(fuzz::isUTF8(name));
  for (char c : name) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  return 0;
}
