#pragma once

#include <optional>
#include <string>

namespace pulsebay {

// The hardware address of a neighbour (the router) on an interface, from the system's table of
// resolved neighbours; absent when the table holds no usable entry.
class RouterAddressLookup {
 public:
  virtual ~RouterAddressLookup() = default;
  virtual std::optional<std::string> hardwareAddress(const std::string& interface, const std::string& router) = 0;
};

}  // namespace pulsebay
