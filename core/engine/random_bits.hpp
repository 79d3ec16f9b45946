#pragma once
// Random numbers for message ids, echo identifiers and probe names, from the kernel's random source.

#include <cstdint>

namespace pulsebay {

// A uniformly random 64-bit value from getrandom(2).
std::uint64_t randomUInt64();

}  // namespace pulsebay
