#pragma once

#include <string>

namespace pulsebay {

// A standing warning about the current network, shown under the verdict.
struct Notice {
  enum class Kind { openWiFi, weakWiFi, interception, dnsRewritten };

  Kind kind = Kind::openWiFi;
  std::string text;

  bool operator==(const Notice&) const = default;
};

}  // namespace pulsebay
