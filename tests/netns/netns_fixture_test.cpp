// The namespace fixture itself: it stays inside its namespace and leaves nothing behind.

#include "netns/netns_fixture.hpp"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace pulsebay {
namespace {

// Reads the ping range under /proc before, during and after the use of two joined namespaces, to
// show that a change made in one is seen only from inside it. The inner block ends the life of
// both namespaces, and the check after it looks for the removed one by the path saved earlier.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(NetnsFixture, ChangesOnlyItsOwnNamespaceAndRemovesIt) {
  const std::string hostRange = readFile("/proc/sys/net/ipv4/ping_group_range");
  std::string path;
  {
    std::string whyNot;
    auto a = netns_testing::TestNamespace::create("fixture-a", whyNot);
    // Failing to make the first namespace means the machine can't run this test; once one exists,
    // failing to make the second is an error.
    if (!a) GTEST_SKIP() << whyNot;
    auto b = netns_testing::TestNamespace::create("fixture-b", whyNot);
    ASSERT_TRUE(b) << whyNot;
    path = a->path();

    ASSERT_TRUE(a->allowUnprivilegedPing());
    EXPECT_EQ(readFile("/proc/sys/net/ipv4/ping_group_range"), hostRange);
    ASSERT_TRUE(a->link(*b, "198.51.100.1/24", "198.51.100.2/24"));
    ASSERT_TRUE(a->dropIncoming("ip daddr 198.51.100.9"));
    {
      auto inside = a->enter();
      ASSERT_TRUE(inside->entered());
      EXPECT_EQ(readFile("/proc/sys/net/ipv4/ping_group_range"), "0\t2147483647\n");
      // Loopback is the first interface a new namespace gets, hence index 1.
      EXPECT_EQ(if_nametoindex("lo"), 1u);
    }
    EXPECT_EQ(readFile("/proc/sys/net/ipv4/ping_group_range"), hostRange);
  }
  struct stat info {};
  EXPECT_NE(stat(path.c_str(), &info), 0) << path << " was left behind";
}

}  // namespace
}  // namespace pulsebay
