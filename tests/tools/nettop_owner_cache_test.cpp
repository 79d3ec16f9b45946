// The file in which pulsebay-nettop keeps the owners of sockets between samples, and the start time
// that tells a process from a later one with the same pid.

#ifdef PULSEBAY_NETTOP

#include "nettop/owner_cache.hpp"

#include <gtest/gtest.h>

namespace pulsebay::nettop {
namespace {

// One owner has two sockets and the other none, so both shapes of an owner line are written and
// read. Owners stand in rising pid order, without which parse refuses the text.
OwnerCache someCache() {
  OwnerCache cache;
  cache.scannedAt = 1200;
  cache.seen = {1, 2, 4242};
  cache.unowned = {77};
  // Each pair of counts belongs to the socket at the same place: 100 has 5 and 6, 101 has the
  // largest 64-bit value and 0. The last pair, 700 and 80, counts closed sockets.
  cache.owners = {{2, 15, {100, 101}, {{5, 6}, {18446744073709551615u, 0}}, {700, 80}},
                  {4242, 99887766, {}, {}, {}}};
  return cache;
}

TEST(NettopOwnerCache, ReadsBackWhatItWrote) {
  const OwnerCache cache = someCache();
  // Comparing the optional with a cache fails on a refused text as well as on a changed field.
  EXPECT_EQ(OwnerCache::parse(cache.text()), cache);
  EXPECT_EQ(OwnerCache::parse(OwnerCache{}.text()), OwnerCache{});
}

TEST(NettopOwnerCache, AnythingElseIsNoCache) {
  const std::string good = someCache().text();
  // An owner line holds pid, start time and two closed counts, then socket:count:count for each
  // socket, so "100:5" is one count short. A single bad line refuses the whole text, even after
  // good ones.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"the earlier version", "pulsebay-nettop owners 1\nscanned 1\nseen\nunowned\nowner 9 1 100\n"},
      {"no final line feed", good.substr(0, good.size() - 1)},
      {"an empty line", good + "\n"},
      {"no unowned line", "pulsebay-nettop owners 2\nscanned 1\nseen 1\n"},
      {"two scanned lines", good + "scanned 5\n"},
      {"a word that is no number", "pulsebay-nettop owners 2\nscanned 1\nseen 1 x\nunowned\n"},
      {"a negative time", "pulsebay-nettop owners 2\nscanned 1\nseen\nunowned -3\n"},
      {"owners out of order", "pulsebay-nettop owners 2\nscanned 1\nseen\nunowned\nowner 9 1 0 0\nowner 3 1 0 0\n"},
      {"owner without start", "pulsebay-nettop owners 2\nscanned 1\nseen\nunowned\nowner 9\n"},
      {"owner without closed counts", "pulsebay-nettop owners 2\nscanned 1\nseen\nunowned\nowner 9 1 5\n"},
      {"a socket without counts", "pulsebay-nettop owners 2\nscanned 1\nseen\nunowned\nowner 9 1 0 0 100\n"},
      {"a socket with one count", "pulsebay-nettop owners 2\nscanned 1\nseen\nunowned\nowner 9 1 0 0 100:5\n"},
      {"a negative count", "pulsebay-nettop owners 2\nscanned 1\nseen\nunowned\nowner 9 1 0 0 100:-5:0\n"},
      {"pid 0", "pulsebay-nettop owners 2\nscanned 1\nseen\nunowned\nowner 0 1 0 0\n"},
      {"a double space", "pulsebay-nettop owners 2\nscanned 1\nseen 1  2\nunowned\n"},
      {"an unknown line", good + "owned 1\n"},
  };
  for (const auto& c : cases) EXPECT_FALSE(OwnerCache::parse(c.text)) << c.what;
}

TEST(NettopOwnerCache, StartTimeIsTheTwentySecondField) {
  // S is field 3 and the numbers 1 to 18 are fields 4 to 21, which puts 424242 at field 22.
  const std::string rest = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 424242 20 21\n";
  // A name may hold parentheses, so fields are counted from the last closing one. Counted from the
  // first, the third case would give 5.
  const struct {
    const char* what;
    std::string stat;
    std::optional<std::uint64_t> start;
  } cases[] = {
      {"plain", "17 (bash)" + rest, 424242},
      {"a name with spaces and parentheses", "17 (a) b (c))" + rest, 424242},
      {"a name that looks like fields", "17 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 5 6)" + rest, 424242},
      {"too few fields", "17 (bash) S 1 2 3", std::nullopt},
      {"no parenthesis", "17 bash S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 424242", std::nullopt},
      {"not a number", "17 (bash) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 soon 20", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string_view stat = c.stat;
    if (stat.ends_with('\n')) stat.remove_suffix(1);
    EXPECT_EQ(startTimeFromStat(stat), c.start) << c.what;
  }
  EXPECT_TRUE(readStartTime(getpid()));
  // The start time is fixed while the process lives, so two reads must agree.
  EXPECT_EQ(readStartTime(getpid()), readStartTime(getpid()));
}

}  // namespace
}  // namespace pulsebay::nettop

#endif
