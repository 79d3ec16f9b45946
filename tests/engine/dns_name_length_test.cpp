#include <gtest/gtest.h>

#include "engine/dns_packet.hpp"

namespace pulsebay {
namespace {

// Labels of 63 "a"s, `count` of them, then the root.
std::vector<std::uint8_t> labels(int count, int lastLength = 63) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < count; ++i) {
    const int size = i + 1 == count ? lastLength : 63;
    out.push_back(static_cast<std::uint8_t>(size));
    out.insert(out.end(), static_cast<std::size_t>(size), 'a');
  }
  out.push_back(0);
  return out;
}

TEST(DNSName, AtMost255OctetsOnTheWire) {
  // 3 × 64 + 62 + 1 = 255 octets: the longest name there is.
  auto longest = labels(4, 61);
  ASSERT_EQ(longest.size(), 255u);
  auto cursor = DNSPacket::Cursor::over(longest);
  const auto name = cursor.readName();
  ASSERT_TRUE(name);
  EXPECT_EQ(name->size(), 63u * 3 + 61 + 3);

  auto tooLong = labels(4, 62);  // 256 octets
  auto over = DNSPacket::Cursor::over(tooLong);
  EXPECT_EQ(over.readName(), std::nullopt);

  // Pointers can't stretch a name past the bound either: each label points back to the one before.
  std::vector<std::uint8_t> chained{63};
  chained.insert(chained.end(), 63, 'a');
  chained.push_back(0);
  for (int i = 0; i < 5; ++i) {
    const std::size_t previous = i == 0 ? 0 : chained.size() - 66;
    chained.push_back(63);
    chained.insert(chained.end(), 63, 'b');
    chained.push_back(static_cast<std::uint8_t>(0xC0 | (previous >> 8)));
    chained.push_back(static_cast<std::uint8_t>(previous & 0xFF));
  }
  auto chain = DNSPacket::Cursor::over(chained);
  chain.position = chained.size() - 66;
  EXPECT_EQ(chain.readName(), std::nullopt);
}

}  // namespace
}  // namespace pulsebay
