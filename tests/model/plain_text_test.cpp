/*
 * Checks how plainText cleans text from outside and shortens it. One table covers which characters
 * are dropped, replaced or kept, a second covers the length limit, and a last test covers the
 * default limit.
 */
#include "model/plain_text.hpp"

#include <string>

#include <gtest/gtest.h>

namespace pulsebay {
namespace {

// The name becomes part of the test's name, so it has to be unique and free of spaces and
// punctuation.
struct PlainCase {
  const char* name;
  std::string in;
  std::string out;
};

class PlainTextTest : public testing::TestWithParam<PlainCase> {};

TEST_P(PlainTextTest, MakesOutsideTextPlain) { EXPECT_EQ(plainText(GetParam().in), GetParam().out); }

// The NUL case passes its length, 5, because the string would otherwise end at the NUL. Literals
// are split after some hex escapes, since a following letter such as c would be read as another
// hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainTextTest,
    testing::Values(
        PlainCase{"ordinary", "Caf\u00e9 Wi\u2011Fi \u00b7 5 GHz", "Caf\u00e9 Wi\u2011Fi \u00b7 5 GHz"},
        PlainCase{"terminalEscapes", "loc=\x1b[31mRED\x1b[0m\x07\x1b]0;pwned\x07", "loc=[31mRED[0m]0;pwned"},
        PlainCase{"nulAndDelete", std::string("a\0b\x7f" "c", 5), "abc"},
        PlainCase{"c1Controls", "a\u0085b\u009bc\u0090d", "a bcd"},
        PlainCase{"breaksAndTabsBecomeOneSpace", "one\r\ntwo\t\tthree\u2028four", "one two three four"},
        PlainCase{"bidiOverrides", "evil\u202egnp.exe\u202c", "evilgnp.exe"},
        PlainCase{"bidiIsolatesAndMarks", "\u2066a\u2067b\u2068c\u2069\u200ed\u200f\u061c", "abcd"},
        PlainCase{"zeroWidthAndSoftHyphen", "pay\u200bpal\u200c\u200d\u2060\u00ad\ufeff", "paypal"},
        PlainCase{"tagsAndFillers", "x\U000E0041\U000E007F\u3164\u115fy", "xy"},
        PlainCase{"invalidUtf8", "a\xff" "b\xc3", "a\ufffdb\ufffd"},
        PlainCase{"emptyStaysEmpty", "", ""}),
    [](const testing::TestParamInfo<PlainCase>& info) { return std::string(info.param.name); });

struct LimitCase {
  const char* name;
  std::string in;
  std::size_t limit;
  std::string out;
};

class PlainTextLimitTest : public testing::TestWithParam<LimitCase> {};

TEST_P(PlainTextLimitTest, CutsLongTextAtACharacter) {
  EXPECT_EQ(plainText(GetParam().in, GetParam().limit), GetParam().out);
}

// The ellipsis counts towards the limit: five letters with a limit of 4 become three letters and
// the ellipsis. With a limit of 1, the ellipsis is all that remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainTextLimitTest,
    testing::Values(LimitCase{"fitsExactly", "abcd", 4, "abcd"},
                    LimitCase{"oneOverEndsInEllipsis", "abcde", 4, "abc\u2026"},
                    LimitCase{"countsCharactersNotBytes", "\u00e9\u00e9\u00e9\u00e9\u00e9", 4, "\u00e9\u00e9\u00e9\u2026"},
                    LimitCase{"removedCharactersDontCount", "\x1b\x1b\x1b" "abcd", 4, "abcd"},
                    LimitCase{"hugeInputIsCutWithoutReadingIt", std::string(10'000'000, 'x'), 3, "xx\u2026"},
                    LimitCase{"cutInsideACharacterLeavesNoReplacement", std::string(7, '\x01') + "\u00e9\u00e9", 1,
                              "\u2026"}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST(PlainTextDefaults, CapsAtTheDocumentedLength) {
  // The 1000 letters must exceed plainTextLimit, or nothing would be cut and the expected ellipsis
  // would be absent.
  const std::string result = plainText(std::string(1000, 'a'));
  EXPECT_EQ(result, std::string(plainTextLimit - 1, 'a') + "\u2026");
}

}  // namespace
}  // namespace pulsebay
