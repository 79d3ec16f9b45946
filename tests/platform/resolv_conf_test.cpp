#include <gtest/gtest.h>

#include "platform/resolv_conf.hpp"

namespace pulsebay {
namespace {

using Servers = std::vector<std::string>;

std::filesystem::path fixture(const char* name) {
  return std::filesystem::path(PULSEBAY_TEST_DIR) / "platform" / "fixtures" / "resolv" / name;
}

TEST(ResolvConf, FixtureFiles) {
  const struct {
    const char* file;
    Servers expected;
  } cases[] = {
      {"resolved-stub.conf", {}},
      {"network-manager.conf", {"198.51.100.1", "fe80::1%wlan0", "2001:db8::53"}},
      // The loopback entry still takes one of the three places the C library uses.
      {"four-servers.conf", {"203.0.113.1", "203.0.113.2"}},
      // A name, a bad address, another keyword, an indented line and a line ending in CR are not used.
      {"odd-lines.conf", {"203.0.113.7", "203.0.113.8"}},
      {"missing.conf", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolvConf::readNameservers(fixture(c.file)), c.expected) << c.file;
}

TEST(ResolvConf, LoopbackAddresses) {
  EXPECT_TRUE(ResolvConf::isLoopback("127.0.0.53"));
  EXPECT_TRUE(ResolvConf::isLoopback("127.255.0.1"));
  EXPECT_TRUE(ResolvConf::isLoopback("::1"));
  EXPECT_FALSE(ResolvConf::isLoopback("128.0.0.1"));
  EXPECT_FALSE(ResolvConf::isLoopback("::2"));
  EXPECT_FALSE(ResolvConf::isLoopback("localhost"));
  EXPECT_EQ(ResolvConf::nameservers("nameserver 198.51.100.1"), Servers{"198.51.100.1"});
}

TEST(ResolvConf, InEffectKeepsLoopbackResolvers) {
  EXPECT_EQ(ResolvConf::nameserversInEffect("nameserver 127.0.0.1\nnameserver ::1\nnameserver 198.51.100.1\n"
                                            "nameserver 198.51.100.2\n"),
            (Servers{"127.0.0.1", "::1", "198.51.100.1"}))
      << "the first three, as the C library uses them";
  EXPECT_TRUE(ResolvConf::nameservers("nameserver 127.0.0.1\n").empty());
}

}  // namespace
}  // namespace pulsebay
