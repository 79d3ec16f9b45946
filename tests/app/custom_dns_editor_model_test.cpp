/*
 * Checks how the custom DNS editor turns typed text into a server list and a message, and how the
 * provider picker maps segments to providers and back. The expected warnings are mostly taken from
 * ServerListError itself, so a change of wording there needs no change here.
 */
#include "viewmodels/custom_dns_editor_model.hpp"

#include <gtest/gtest.h>

#include "dns/server_list_validator.hpp"
#include "viewmodels/provider_picker_model.hpp"

namespace pulsebay::app {
namespace {

const std::string hint = "Separate addresses with commas or spaces.";

TEST(CustomDNSEditorModel, HintOrValidatorMessage) {
  struct Case {
    const char* text;
    std::optional<std::vector<std::string>> parsed;
    std::string message;
    bool warning;
  };
  // Blank text keeps the plain hint, while a lone comma already counts as input and gives a
  // warning. Valid addresses come back in short form: 2606:4700:4700:0:0:0:0:1111 becomes
  // 2606:4700:4700::1111.
  const Case cases[] = {
      {"", std::nullopt, hint, false},
      {" \t ", std::nullopt, hint, false},
      {",", std::nullopt, "Enter at least one DNS server address.", true},
      {"1.1.1.1  9.9.9.9", std::vector<std::string>{"1.1.1.1", "9.9.9.9"}, hint, false},
      {"2606:4700:4700:0:0:0:0:1111, 1.1.1.1", std::vector<std::string>{"2606:4700:4700::1111", "1.1.1.1"}, hint, false},
      {"fe80::1%eth0", std::nullopt, ServerListError::scopedAddress("fe80::1%eth0").message(), true},
      {"dns.example", std::nullopt, ServerListError::notAnAddress("dns.example").message(), true},
  };
  for (const auto& c : cases) {
    const auto model = CustomDNSEditorModel::make(c.text);
    EXPECT_EQ(model.parsed, c.parsed) << c.text;
    EXPECT_EQ(model.message, c.message) << c.text;
    EXPECT_EQ(model.messageIsWarning, c.warning) << c.text;
  }
}

TEST(CustomDNSEditorModel, TooManyAddressesAreRefused) {
  // Nine valid addresses are refused as a whole; the list isn't cut to the limit.
  const auto model = CustomDNSEditorModel::make("1.1.1.1 1.1.1.2 1.1.1.3 1.1.1.4 1.1.1.5 1.1.1.6 1.1.1.7 1.1.1.8 1.1.1.9");
  EXPECT_FALSE(model.parsed);
  EXPECT_EQ(model.message, ServerListError::tooMany(ServerListValidator::maxServers).message());
  EXPECT_TRUE(model.messageIsWarning);
}

TEST(CustomDNSEditorModel, FieldStartsWithTheListJoinedByCommas) {
  EXPECT_EQ(CustomDNSEditorModel::fieldText({"1.1.1.1", "2606:4700:4700::1111"}), "1.1.1.1, 2606:4700:4700::1111");
  EXPECT_EQ(CustomDNSEditorModel::fieldText({}), "");
}

TEST(ProviderPickerModel, SegmentsFollowTheProviderTable) {
  EXPECT_EQ(ProviderPickerModel::segmentIndex(std::nullopt), -1);
  // An id that isn't in the table has no segment, just like no id at all.
  EXPECT_EQ(ProviderPickerModel::segmentIndex(static_cast<DNSProviderID>(99)), -1);
  const auto& all = DNSProvider::all();
  // Goes both ways for each row, so the segments must keep the table's order.
  for (int i = 0; i < static_cast<int>(all.size()); ++i) {
    EXPECT_EQ(ProviderPickerModel::segmentIndex(all[static_cast<std::size_t>(i)].id), i);
    EXPECT_EQ(ProviderPickerModel::providerAt(i), all[static_cast<std::size_t>(i)].id);
  }
  EXPECT_EQ(ProviderPickerModel::providerAt(-1), std::nullopt);
  // The table's size is the first index past its end.
  EXPECT_EQ(ProviderPickerModel::providerAt(static_cast<int>(all.size())), std::nullopt);
}

}  // namespace
}  // namespace pulsebay::app
