/*
 * Exercises reading a process's start time out of the text of /proc/<pid>/stat, where the command
 * name stands in parentheses and may itself hold blanks and parentheses. Made-up lines go straight
 * to the parser, startTimeFromStat. The real file of the running process then goes through the
 * same parser, and its result is what processStartTime must return for that pid.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/polkit_authority.hpp"

namespace pulsebay {
namespace {

// The fields after the command name up to the start time (field 22), then what follows it.
constexpr const char* fieldsBefore = "R 1373 1373 30790 0 -1 4194304 100 0 0 0 0 0 0 0 20 0 1 0 ";
// The leading blank ends the start time. It matters, since a line that stops right after the
// number gives no value.
constexpr const char* fieldsAfter = " 6180864 427 18446744073709551615 0\n";

// With the name "a) b (c) d" the line begins "1376 (a) b (c) d) R", so only the last closing
// parenthesis ends the name.
std::string statLine(const std::string& name, const std::string& startTime) {
  return "1376 (" + name + ") " + fieldsBefore + startTime + fieldsAfter;
}

TEST(PolkitStartTime, FromStatText) {
  const struct {
    const char* what;
    std::string text;
    // An empty optional means no usable start time, which keeps it apart from a real 0. One above
    // the largest 64-bit value must end here too, not wrap round to 0.
    std::optional<std::uint64_t> expected;
  } cases[] = {
      {"plain name", statLine("cat", "734801"), 734801},
      {"name with blanks and a closing parenthesis", statLine("a) b (c) d", "734801"), 734801},
      {"name that looks like fields", statLine(") R 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 999 ", "42"), 42},
      {"empty name", statLine("", "7"), 7},
      {"largest value", statLine("x", "18446744073709551615"), 18446744073709551615ull},
      {"value too large", statLine("x", "18446744073709551616"), std::nullopt},
      {"negative value", statLine("x", "-5"), std::nullopt},
      {"value with letters", statLine("x", "12ab"), std::nullopt},
      {"value with a sign", statLine("x", "+5"), std::nullopt},
      {"extra blanks between fields", "1 (x)  R  1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0   55  0\n", 55},
      {"no closing parenthesis", "1376 (cat R 1373 1373 30790 0 -1 4194304 100 0 0 0 0 0 0 0 20 0 1 0 734801 0", std::nullopt},
      {"cut before the start time", "1376 (cat) R 1373 1373 30790 0 -1 4194304 100 0 0 0 0 0 0 0 20 0 1 0", std::nullopt},
      {"start time is the last field", "1376 (cat) R 1373 1373 30790 0 -1 4194304 100 0 0 0 0 0 0 0 20 0 1 0 734801", std::nullopt},
      {"tab instead of a blank", statLine("x", "734801\t"), std::nullopt},
      {"empty text", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PolkitAuthority::startTimeFromStat(c.text), c.expected) << c.what;
}

TEST(PolkitStartTime, RunningProcessReadsItsOwnStatFile) {
  std::ifstream file("/proc/self/stat");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto expected = PolkitAuthority::startTimeFromStat(text);
  // Without this stop, two empty results would compare equal below and the test would pass with
  // nothing read.
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(PolkitAuthority::processStartTime(::getpid()), expected);
  EXPECT_EQ(PolkitAuthority::processStartTime(0), std::nullopt);
  EXPECT_EQ(PolkitAuthority::processStartTime(-1), std::nullopt);
}

}  // namespace
}  // namespace pulsebay
