/*
 * Pins down how ServerListValidator turns typed text, a ready-made list or a saved list into
 * canonical addresses, and which ServerListError a bad input gives. The two validate forms throw,
 * so failure() catches the error and hands it to the tables as a value. checkSaved instead returns
 * the good entries and the refusals side by side, and leftOutNotice turns that result into one
 * sentence, which is compared whole.
 */
#include <gtest/gtest.h>

#include "dns/server_list_validator.hpp"

namespace pulsebay {
namespace {

using List = std::vector<std::string>;
namespace V = ServerListValidator;

// Returns the error validate threw, or nullopt if it accepted the input. The template lets one
// helper serve both overloads: a string_view is split into entries, while a List is taken entry by
// entry. An exception of another type passes through and fails the test.
template <class Input>
std::optional<ServerListError> failure(const Input& input) {
  try {
    V::validate(input);
  } catch (const ServerListError& error) {
    return error;
  }
  return std::nullopt;
}

TEST(Canonical, AddressesAndNonAddresses) {
  struct Row {
    std::string text;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"1.1.1.1", "1.1.1.1"},
      {"2606:4700:4700:0:0:0:0:1111", "2606:4700:4700::1111"},
      {"2001:0DB8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
      {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
      {"::", "::"},
      {" 1.1.1.1", std::nullopt},
      {"1.1.1.1 ", std::nullopt},
      {"fe80::1%eth0", std::nullopt},
      {"1.1.1.1:53", std::nullopt},
      {"[2001:db8::1]", std::nullopt},
      {"1.1.1", std::nullopt},
      {"dns.example", std::nullopt},
      {"", std::nullopt},
      {std::string("1.1.1.1\0junk", 12), std::nullopt},
      {std::string("::1\0", 4), std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(V::canonical(row.text), row.expected) << row.text;
}

TEST(ServerListMessages, ExactBytes) {
  // The literals are split after each escape because a hex escape takes every hex digit that
  // follows: \x9C would otherwise swallow the "d" of "dns".
  EXPECT_EQ(ServerListError::notAnAddress("dns.example").message(),
            "\xE2\x80\x9C" "dns.example" "\xE2\x80\x9D isn't an IP address.");
  EXPECT_EQ(ServerListError::scopedAddress("fe80::1%eth0").message(),
            "\xE2\x80\x9C" "fe80::1%eth0" "\xE2\x80\x9D is a link-local address; use one without \xE2\x80\x9C%\xE2\x80\x9D.");
  EXPECT_EQ(ServerListError::tooMany(8).message(), "Use at most 8 addresses.");
  EXPECT_EQ(ServerListError::empty().message(), "Enter at least one DNS server address.");
  // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare pointers.
  EXPECT_STREQ(ServerListError::empty().what(), "Enter at least one DNS server address.");
}

TEST(ValidateTyped, SeparatorsIncludeEveryKindOfWhiteSpace) {
  const List expected{"1.1.1.1", "8.8.8.8"};
  // Every text must give the same two entries. Runs of separators produce no empty entries, as the
  // last text shows with a space, two commas and a control character between the addresses.
  const char* texts[] = {
      "1.1.1.1,8.8.8.8",
      "1.1.1.1\n8.8.8.8",
      "  1.1.1.1 ,\t8.8.8.8\r\n",
      "1.1.1.1\xC2\xA0" "8.8.8.8",          // no-break space
      "1.1.1.1\xE2\x80\xA8" "8.8.8.8",      // line separator
      "1.1.1.1\xE3\x80\x80" "8.8.8.8",      // ideographic space
      "1.1.1.1\xE2\x80\xAF,,\xC2\x85" "8.8.8.8",  // narrow no-break space, commas, next line
  };
  for (const char* text : texts) EXPECT_EQ(V::validate(std::string_view(text)), expected) << text;
}

TEST(ValidateTyped, Failures) {
  struct Row {
    std::string text;
    ServerListError expected;
  };
  // These rows fix the order of the checks. The count comes first, so nine words that aren't
  // addresses give tooMany. After that the first bad entry in the text decides: "dns.example"
  // before "fe80::1%eth0" gives notAnAddress, and the other way round gives scopedAddress. A
  // percent sign is enough for the scope error, even in "not%valid".
  const Row rows[] = {
      {"", ServerListError::empty()},
      {" , ,,\n\xC2\xA0", ServerListError::empty()},
      {"1.1.1.1 2.2.2.2 3.3.3.3 4.4.4.4 5.5.5.5 6.6.6.6 7.7.7.7 8.8.8.8 9.9.9.9", ServerListError::tooMany(8)},
      {"x y z w v u t s r", ServerListError::tooMany(8)},
      {"fe80::1%eth0", ServerListError::scopedAddress("fe80::1%eth0")},
      {"not%valid", ServerListError::scopedAddress("not%valid")},
      {"dns.example", ServerListError::notAnAddress("dns.example")},
      {"1.1.1.1 8.8.8.8 dns.example 9.9.9.9 fe80::1%eth0", ServerListError::notAnAddress("dns.example")},
      {"1.1.1.1 fe80::1%eth0 dns.example", ServerListError::scopedAddress("fe80::1%eth0")},
      // A stray byte that is not UTF-8 stays inside its entry.
      {"1.1.1.1\xA0", ServerListError::notAnAddress("1.1.1.1\xA0")},
  };
  for (const auto& row : rows) EXPECT_EQ(failure(std::string_view(row.text)), row.expected) << row.text;
}

TEST(ValidateTyped, EntriesComeBackCanonicalWithDuplicates) {
  // Order is kept and duplicates stay, even when they were typed differently and become equal only
  // in canonical form.
  EXPECT_EQ(V::validate(std::string_view("2001:0db8::0001, 1.1.1.1 2001:db8::1")),
            (List{"2001:db8::1", "1.1.1.1", "2001:db8::1"}));
}

TEST(ValidateList, HelperInput) {
  // An empty list is valid here, whereas empty typed text gives ServerListError::empty().
  EXPECT_EQ(V::validate(List{}), List{});
  EXPECT_EQ(V::validate(List{"2606:4700:4700:0:0:0:0:1111", "9.9.9.9"}), (List{"2606:4700:4700::1111", "9.9.9.9"}));
  // The limit of eight is inclusive, and repeated addresses count towards it.
  EXPECT_EQ(failure(List(9, "1.1.1.1")), ServerListError::tooMany(8));
  EXPECT_EQ(V::validate(List(8, "1.1.1.1")).size(), 8u);
  // Entries are neither split nor trimmed.
  EXPECT_EQ(failure(List{"1.1.1.1,8.8.8.8"}), ServerListError::notAnAddress("1.1.1.1,8.8.8.8"));
  EXPECT_EQ(failure(List{" 1.1.1.1"}), ServerListError::notAnAddress(" 1.1.1.1"));
  EXPECT_EQ(failure(List{""}), ServerListError::notAnAddress(""));
  EXPECT_EQ(failure(List{"1.1.1.1", "fe80::1%2"}), ServerListError::scopedAddress("fe80::1%2"));
  // The length of 8 keeps the trailing NUL in both the entry and the expected error.
  EXPECT_EQ(failure(List{std::string("1.1.1.1\0", 8)}), ServerListError::notAnAddress(std::string("1.1.1.1\0", 8)));
}

TEST(CheckSaved, EachSavedEntryPassesTheTypedRulesOrIsLeftOutWithItsReasonPlain) {
  using E = ServerListError;
  const List nine{"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4", "192.0.2.5",
                  "192.0.2.6", "192.0.2.7", "192.0.2.8", "192.0.2.9"};
  // The expected value lists the kept addresses, the named refusals, the number of further
  // refusals, and whether addresses past the eighth were dropped. Quoted text is made plain: a
  // line break becomes a space, while escape and direction characters vanish. A quote of 300
  // characters is cut to 63 and an ellipsis. In the last case a, b, c, d%, e and f are named,
  // which leaves g and h as the count of 2.
  const struct {
    const char* what;
    List saved;
    V::SavedList expected;
  } cases[] = {
      {"good entries, made canonical", {"1.1.1.1", "2001:DB8::0:1"}, {{"1.1.1.1", "2001:db8::1"}, {}}},
      {"nothing saved", {}, {{}, {}}},
      {"a line break and a second line inside one entry", {"1.1.1.1\nnameserver 6.6.6.6", "9.9.9.9"},
       {{"9.9.9.9"}, {E::notAnAddress("1.1.1.1 nameserver 6.6.6.6")}}},
      {"an escape and a right-to-left override", {"\x1b[31mX\u202e" "abc"}, {{}, {E::notAnAddress("[31mXabc")}}},
      {"blanks are not trimmed, as typed entries are split on them", {" 1.1.1.1"}, {{}, {E::notAnAddress(" 1.1.1.1")}}},
      {"a scope", {"fe80::1%eth0", "fe80::1%\u2067x"}, {{}, {E::scopedAddress("fe80::1%eth0"), E::scopedAddress("fe80::1%x")}}},
      {"a long entry is quoted cut", {std::string(300, 'x')}, {{}, {E::notAnAddress(std::string(63, 'x') + "\u2026")}}},
      {"past the eighth", nine, {List(nine.begin(), nine.begin() + 8), {}, 0, true}},
      {"the first six refusals named, the rest counted", {"a", "b", "1.1.1.1", "c", "d%", "e", "f", "g", "h"},
       {{"1.1.1.1"},
        {E::notAnAddress("a"), E::notAnAddress("b"), E::notAnAddress("c"), E::scopedAddress("d%"), E::notAnAddress("e"),
         E::notAnAddress("f")},
        2}},
  };
  for (const auto& c : cases) EXPECT_EQ(V::checkSaved(c.saved), c.expected) << c.what;
}

// What the user is told about a saved list, from nothing left out to a file full of refusals.
TEST(CheckSaved, TheNoticeNamesAFewRefusalsAndCountsTheRest) {
  const std::string file = "/home/a/.config/pulsebay/settings.json";
  const std::string start = "Left out of the custom DNS servers in " + file + ":";
  const std::string end = " The file is left as it is.";
  // Each piece starts with its own space, so pieces can be joined directly after the colon.
  const auto refused = [](char name) { return std::string(" \u201C") + name + "\u201D isn't an IP address."; };
  const std::string firstSix = refused('a') + refused('b') + refused('c') + refused('d') + refused('e') + refused('f');
  // Makes one-letter entries from a to z, then starts again at a, so the first six are a to f in
  // every case here. The repeats show that equal refusals are counted one by one: 1,006 entries
  // less the six named leave 1,000.
  const auto bad = [](std::size_t count) {
    List entries;
    for (std::size_t i = 0; i < count; ++i) entries.emplace_back(1, static_cast<char>('a' + i % 26));
    return entries;
  };
  // One address nine times over is enough to pass the limit, since duplicates count.
  List nineGood(9, "192.0.2.1");
  List badAndTooMany = bad(7);
  // Seven refusals and nine addresses trigger both endings: "1 more" for the seventh refusal and
  // the limit sentence for the ninth address.
  badAndTooMany.insert(badAndTooMany.end(), nineGood.begin(), nineGood.end());
  const struct {
    const char* what;
    List saved;
    std::optional<std::string> expected;
  } cases[] = {
      {"nothing left out", {"1.1.1.1", "9.9.9.9"}, std::nullopt},
      {"one", {"1.1.1.1", "a"}, start + refused('a') + end},
      {"six, all named", bad(6), start + firstSix + end},
      {"seven: the seventh counted", bad(7), start + firstSix + " \u2026 and 1 more." + end},
      {"1,000 grouped", bad(1006), start + firstSix + " \u2026 and 1,000 more." + end},
      {"200,000", bad(200'000), start + firstSix + " \u2026 and 199,994 more." + end},
      {"only addresses past the eighth", nineGood, start + " Use at most 8 addresses." + end},
      {"both", badAndTooMany, start + firstSix + " \u2026 and 1 more. Use at most 8 addresses." + end},
  };
  for (const auto& c : cases) EXPECT_EQ(V::leftOutNotice(V::checkSaved(c.saved), file), c.expected) << c.what;
}

// However many and however long the refused entries (four-byte characters, scopes), the sentence
// stays short.
TEST(CheckSaved, TheNoticeIsBoundedWhateverTheListHolds) {
  const std::string file = "/home/a/.config/pulsebay/settings.json";
  std::string longest;
  // Each of these characters takes four bytes in UTF-8, so the entry is 1,200 bytes long. With "%"
  // added it is refused as a scoped address instead, which has the longer message.
  for (int i = 0; i < 300; ++i) longest += "\U0001F600";
  for (const std::string& entry : {longest, longest + "%", std::string(5000, 'x')}) {
    V::SavedList list;
    for (int i = 0; i < 100'000; ++i) V::addSaved(list, entry);
    EXPECT_EQ(list.refused.size(), V::namedRefusals);
    // Refusals beyond the named ones are kept as a number, not as text, so the list stays small:
    // 100,000 less 6 is the 99,994 in the notice.
    EXPECT_EQ(list.unnamed, 100'000 - V::namedRefusals);
    const auto notice = V::leftOutNotice(list, file);
    ASSERT_TRUE(notice.has_value());
    // The path is quoted whole, so its length is added to the bound; noticeLimit covers the rest
    // of the sentence.
    EXPECT_LE(notice->size(), file.size() + V::noticeLimit);
    // Checking the ending shows that the bound isn't met by cutting the sentence off.
    EXPECT_TRUE(notice->ends_with(" \u2026 and 99,994 more. The file is left as it is.")) << *notice;
  }
}

}  // namespace
}  // namespace pulsebay
