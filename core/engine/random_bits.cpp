#include "engine/random_bits.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <random>

namespace pulsebay {

std::uint64_t randomUInt64() {
  std::uint64_t value = 0;
  auto* out = reinterpret_cast<unsigned char*>(&value);
  std::size_t filled = 0;
  while (filled < sizeof value) {
    const ssize_t n = getrandom(out + filled, sizeof value - filled, 0);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // getrandom exists on every supported kernel; random_device reads the same source.
      std::random_device device;
      return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }
  }
  return value;
}

}  // namespace pulsebay
