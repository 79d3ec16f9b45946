/*
 * Pins down the wording and the yes-or-no decisions behind the settings window. The tests call
 * static functions of SettingsModel with plain values and compare what comes back, so they need no
 * window, store or event loop, share no state and can run in any order.
 */
#include "viewmodels/settings_model.hpp"

#include <gtest/gtest.h>

namespace pulsebay::app {
namespace {

TEST(SettingsModel, CustomRowNamesTheSavedList) {
  EXPECT_EQ(SettingsModel::customButtonTitle(std::nullopt), "Add\u2026");
  EXPECT_EQ(SettingsModel::customNote(std::nullopt), "None saved. Custom\u2026 in the DNS switcher uses these.");
  const std::vector<std::string> saved{"1.1.1.1", "9.9.9.9"};
  EXPECT_EQ(SettingsModel::customButtonTitle(saved), "Edit\u2026");
  EXPECT_EQ(SettingsModel::customNote(saved), "1.1.1.1, 9.9.9.9");
}

// Servers that are in effect but weren't chosen as the custom list (other) don't count as that
// list, and neither does an unknown selection (nullopt).
TEST(SettingsModel, SavingSwitchesOnlyWhileTheCustomListIsInEffect) {
  EXPECT_TRUE(SettingsModel::saveSwitches(DNSSelection::custom({"1.1.1.1"})));
  EXPECT_FALSE(SettingsModel::saveSwitches(DNSSelection::provider(DNSProviderID::google)));
  EXPECT_FALSE(SettingsModel::saveSwitches(DNSSelection::router()));
  EXPECT_FALSE(SettingsModel::saveSwitches(DNSSelection::other({"192.0.2.1"})));
  EXPECT_FALSE(SettingsModel::saveSwitches(std::nullopt));
}

TEST(SettingsModel, HelperSectionOnlyWhenTheHelperNeedsAttention) {
  EXPECT_TRUE(SettingsModel::showsHelperSection(HelperState::requiresApproval()));
  EXPECT_TRUE(SettingsModel::showsHelperSection(HelperState::failed("Broke.")));
  // A helper that was never registered is no fault to report, so it hides the section just as a
  // ready one does.
  EXPECT_FALSE(SettingsModel::showsHelperSection(HelperState::notRegistered()));
  EXPECT_FALSE(SettingsModel::showsHelperSection(HelperState::ready()));
}

TEST(SettingsModel, UpdatesSection) {
  struct Case {
    const char* name;
    std::optional<std::string> offReason, available;
    bool automatic, canCheck;
    UpdatesSectionModel expected;
  };
  const std::string reason = "Updates come with your system's software updates.";
  // The rows fix the precedence. A reason for being off beats an available version and disables
  // the button even when canCheck is true; an available version beats the schedule text; canCheck
  // otherwise only enables the button and leaves its title alone.
  const Case cases[] = {
      {"off", reason, "2.0", true, true, {reason, "", "", false}},
      {"available", std::nullopt, "2.0", false, true, {std::nullopt, "Pulsebay 2.0 is available.", "Show Update", true}},
      {"available, busy", std::nullopt, "2.0", true, false, {std::nullopt, "Pulsebay 2.0 is available.", "Show Update", false}},
      {"daily", std::nullopt, std::nullopt, true, true, {std::nullopt, "Checks once a day.", "Check Now", true}},
      {"on request", std::nullopt, std::nullopt, false, false, {std::nullopt, "Checks only when you ask.", "Check Now", false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SettingsModel::updates(c.offReason, c.available, c.automatic, c.canCheck), c.expected) << c.name;
  }
}

TEST(SettingsModel, VersionTextMarksMissingValues) {
  EXPECT_EQ(SettingsModel::versionText("1.2", "34"), "Pulsebay 1.2 (34)");
  // Each part gets its own question mark, so a known build number still shows when the version is
  // empty.
  EXPECT_EQ(SettingsModel::versionText("", "34"), "Pulsebay ? (34)");
  EXPECT_EQ(SettingsModel::versionText("", ""), "Pulsebay ? (?)");
}

TEST(SettingsModel, LoginErrorNamesTheCause) {
  EXPECT_EQ(SettingsModel::loginErrorText("Permission denied"), "The system didn't allow it: Permission denied");
}

}  // namespace
}  // namespace pulsebay::app
