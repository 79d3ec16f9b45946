// The captive-portal decision on whatever status and body a network sends back.

#include <fuzzer/FuzzedDataProvider.h>

#include "engine/captive_portal_check.hpp"
#include "fuzz_check.hpp"

using namespace pulsebay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  WebResponse response;
  response.status = input.ConsumeIntegral<long>();
  response.body = input.ConsumeRemainingBytesAsString();

  const CaptiveResult result = CaptivePortalCheck::decide(response);
  if (response.status == 200) {
    // A page that answers is never unreachable: open exactly when the marker is in it.
    FUZZ_CHECK(result == (response.body.find("Success") != std::string::npos ? CaptiveResult::open
                                                                                  : CaptiveResult::captive));
  } else if (response.status >= 300 && response.status <= 399) {
    FUZZ_CHECK(result == CaptiveResult::captive);
  } else {
    FUZZ_CHECK(result == CaptiveResult::unreachable);
  }
  FUZZ_CHECK(CaptivePortalCheck::decide(std::nullopt) == CaptiveResult::unreachable);
  return 0;
}
