#pragma once
// Byte counters of one network interface, as the kernel's link statistics give them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace pulsebay::InterfaceCounters {

// Bytes received and sent since the counters started. They are 32 bits wide and wrap at 2^32:
// whoever turns two readings into a rate must allow for one wrap between them.
struct Bytes {
  std::uint32_t in = 0;
  std::uint32_t out = 0;

  bool operator==(const Bytes&) const = default;
};

// The counters of the interface named `name` (the first link-level entry of that name in the
// interface address list), or absent when the list can't be read or no such interface exists.
std::optional<Bytes> read(std::string_view name);

}  // namespace pulsebay::InterfaceCounters
