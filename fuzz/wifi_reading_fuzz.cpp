// The values the kernel's wireless interface reports for one interface, as any driver might send
// them, read into a Wi-Fi state.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>

#include "platform/nl80211_reading.hpp"
#include "fuzz_check.hpp"

using namespace pulsebay;

namespace {

// A drawn flag decides between absent and present, which keeps a missing value apart from a zero
// one. Once the input is used up the flag reads false, so a short input leaves the later fields
// absent.
template <class T>
std::optional<T> maybe(FuzzedDataProvider& input) {
  if (!input.ConsumeBool()) return std::nullopt;
  return input.ConsumeIntegral<T>();
}

// The length is only a cap: a value can be present and still empty.
std::optional<std::string> maybeBytes(FuzzedDataProvider& input, std::size_t most) {
  if (!input.ConsumeBool()) return std::nullopt;
  return input.ConsumeRandomLengthString(most);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  nl80211::Reading reading;
  reading.up = input.ConsumeBool();
  reading.radioBlocked = input.ConsumeBool();
  // 40 goes past the 32 bytes a network name may have, and the 8 for the BSSID past its 6, so
  // overlong values are tried as well.
  reading.ssid = maybeBytes(input, 40);
  reading.frequencyMHz = maybe<std::uint32_t>(input);
  reading.channelWidth = maybe<std::uint32_t>(input);
  reading.stationSignalDBm = maybe<int>(input);
  reading.bssSignalMBm = maybe<int>(input);
  reading.noiseDBm = maybe<int>(input);
  reading.txBitrate100kbps = maybe<std::uint32_t>(input);
  reading.bssid = maybeBytes(input, 8);
  reading.capability = maybe<std::uint16_t>(input);
  reading.informationElements = maybeBytes(input, 1024);

  const WiFiInterfaceState state = nl80211::interpret(reading);
  // The sign test alone would let infinity through.
  FUZZ_CHECK(std::isfinite(state.txRateMbps) && state.txRateMbps >= 0);
  if (state.ssid) FUZZ_CHECK(fuzz::isUTF8(*state.ssid));
  if (state.bssid) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and fail the
    // comparison.
    for (char c : *state.bssid) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  }
  if (reading.frequencyMHz) (void)nl80211::channelOf(*reading.frequencyMHz, reading.channelWidth);
  return 0;
}
