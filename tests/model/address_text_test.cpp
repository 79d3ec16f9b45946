/*
 * Checks that raw bytes become address text only when the family is IPv4 with four bytes or IPv6
 * with sixteen; other combinations give nullopt.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <vector>

#include "model/address_text.hpp"

namespace pulsebay {
namespace {

TEST(AddressText, WritesFourOrSixteenBytesOfTheirFamilyOnly) {
  const std::vector<std::uint8_t> v4{198, 51, 100, 7};
  std::vector<std::uint8_t> v6(16, 0);
  // Bytes 4 to 14 stay zero and collapse into the double colon.
  v6[0] = 0x20, v6[1] = 0x01, v6[2] = 0x0d, v6[3] = 0xb8, v6[15] = 1;
  EXPECT_EQ(addressText(AF_INET, v4), "198.51.100.7");
  EXPECT_EQ(addressText(AF_INET6, v6), "2001:db8::1");
  EXPECT_EQ(addressText(AF_INET6, v4), std::nullopt);
  EXPECT_EQ(addressText(AF_INET, v6), std::nullopt);
  EXPECT_EQ(addressText(AF_UNIX, v4), std::nullopt);
  EXPECT_EQ(addressText(AF_INET, std::span<const std::uint8_t>(v4).first(3)), std::nullopt);
}

}  // namespace
}  // namespace pulsebay
