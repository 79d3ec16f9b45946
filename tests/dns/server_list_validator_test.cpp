#include <gtest/gtest.h>

#include "dns/server_list_validator.hpp"

namespace pulsebay {
namespace {

using List = std::vector<std::string>;
namespace V = ServerListValidator;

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
  EXPECT_EQ(ServerListError::notAnAddress("dns.example").message(),
            "\xE2\x80\x9C" "dns.example" "\xE2\x80\x9D isn't an IP address.");
  EXPECT_EQ(ServerListError::scopedAddress("fe80::1%eth0").message(),
            "\xE2\x80\x9C" "fe80::1%eth0" "\xE2\x80\x9D is a link-local address; use one without \xE2\x80\x9C%\xE2\x80\x9D.");
  EXPECT_EQ(ServerListError::tooMany(8).message(), "Use at most 8 addresses.");
  EXPECT_EQ(ServerListError::empty().message(), "Enter at least one DNS server address.");
  EXPECT_STREQ(ServerListError::empty().what(), "Enter at least one DNS server address.");
}

TEST(ValidateTyped, SeparatorsIncludeEveryKindOfWhiteSpace) {
  const List expected{"1.1.1.1", "8.8.8.8"};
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
  EXPECT_EQ(V::validate(std::string_view("2001:0db8::0001, 1.1.1.1 2001:db8::1")),
            (List{"2001:db8::1", "1.1.1.1", "2001:db8::1"}));
}

TEST(ValidateList, HelperInput) {
  EXPECT_EQ(V::validate(List{}), List{});
  EXPECT_EQ(V::validate(List{"2606:4700:4700:0:0:0:0:1111", "9.9.9.9"}), (List{"2606:4700:4700::1111", "9.9.9.9"}));
  EXPECT_EQ(failure(List(9, "1.1.1.1")), ServerListError::tooMany(8));
  EXPECT_EQ(V::validate(List(8, "1.1.1.1")).size(), 8u);
  // Entries are neither split nor trimmed.
  EXPECT_EQ(failure(List{"1.1.1.1,8.8.8.8"}), ServerListError::notAnAddress("1.1.1.1,8.8.8.8"));
  EXPECT_EQ(failure(List{" 1.1.1.1"}), ServerListError::notAnAddress(" 1.1.1.1"));
  EXPECT_EQ(failure(List{""}), ServerListError::notAnAddress(""));
  EXPECT_EQ(failure(List{"1.1.1.1", "fe80::1%2"}), ServerListError::scopedAddress("fe80::1%2"));
  EXPECT_EQ(failure(List{std::string("1.1.1.1\0", 8)}), ServerListError::notAnAddress(std::string("1.1.1.1\0", 8)));
}

TEST(CheckSaved, EachSavedEntryPassesTheTypedRulesOrIsLeftOutWithItsReasonPlain) {
  using E = ServerListError;
  const List nine{"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4", "192.0.2.5",
                  "192.0.2.6", "192.0.2.7", "192.0.2.8", "192.0.2.9"};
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
      {"past the eighth", nine, {List(nine.begin(), nine.begin() + 8), {E::tooMany(8)}}},
  };
  for (const auto& c : cases) EXPECT_EQ(V::checkSaved(c.saved), c.expected) << c.what;
}

}  // namespace
}  // namespace pulsebay
