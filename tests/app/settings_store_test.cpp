#include "controllers/settings_store.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "environment_variable.hpp"
#include "support/scratch_dir.hpp"

namespace pulsebay::app {
namespace {

using test_support::ScratchDir;
using testing::EnvironmentVariable;

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::filesystem::path file = dir.path() / "config" / "pulsebay" / "settings.json";
};

TEST_F(SettingsStoreTest, MissingFileReadsAsNoValues) {
  SettingsStore store(file);
  EXPECT_EQ(store.boolValue(SettingsStore::notificationsKey), std::nullopt);
  EXPECT_EQ(store.stringList(SettingsStore::customDNSKey), std::nullopt);
  EXPECT_EQ(store.lastError(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(file)) << "reading creates nothing";
}

TEST_F(SettingsStoreTest, ServerListsRoundTripThroughTheFile) {
  const std::vector<std::vector<std::string>> lists = {
      {},
      {"1.1.1.1"},
      {"1.1.1.1", "1.0.0.1", "9.9.9.9", "149.112.112.112", "2606:4700:4700::1111", "2620:fe::fe", "8.8.8.8",
       "2001:4860:4860::8888"},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.size());
    {
      SettingsStore store(file);
      ASSERT_TRUE(store.setStringList(SettingsStore::customDNSKey, list)) << *store.lastError();
    }
    SettingsStore reread(file);
    EXPECT_EQ(reread.stringList(SettingsStore::customDNSKey), list);
    EXPECT_EQ(nlohmann::json::parse(readText(file))[SettingsStore::customDNSKey], nlohmann::json(list))
        << "the list is a JSON array of texts";
  }
}

TEST_F(SettingsStoreTest, ChangesKeepOtherKeysAndLeaveNoTemporaryFiles) {
  dir.write("config/pulsebay/settings.json", R"({"FromANewerVersion": {"x": [1, 2]}, "PulsebayNotifications": false})");
  SettingsStore store(file);
  EXPECT_EQ(store.boolValue(SettingsStore::notificationsKey), false);
  ASSERT_TRUE(store.setBool(SettingsStore::notificationsKey, true));
  ASSERT_TRUE(store.setString("Other", "text"));
  ASSERT_TRUE(store.remove("Other"));

  const auto saved = nlohmann::json::parse(readText(file));
  EXPECT_EQ(saved, nlohmann::json::parse(R"({"FromANewerVersion": {"x": [1, 2]}, "PulsebayNotifications": true})"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

TEST_F(SettingsStoreTest, ValuesOfAnotherTypeReadAsAbsent) {
  dir.write("config/pulsebay/settings.json",
            R"({"PulsebayNotifications": "yes", "PulsebayCustomDNS": ["1.1.1.1", 2], "Text": true})");
  SettingsStore store(file);
  EXPECT_EQ(store.boolValue(SettingsStore::notificationsKey), std::nullopt);
  EXPECT_EQ(store.stringList(SettingsStore::customDNSKey), std::nullopt);
  EXPECT_EQ(store.stringValue("Text"), std::nullopt);
}

TEST_F(SettingsStoreTest, AnUnreadableFileIsKeptAsideBeforeTheFirstChange) {
  for (const char* text : {"{not json", "[1, 2]", ""}) {
    SCOPED_TRACE(text);
    std::filesystem::remove_all(file.parent_path());
    dir.write("config/pulsebay/settings.json", text);
    SettingsStore store(file);
    EXPECT_TRUE(store.lastError().has_value());
    EXPECT_EQ(store.boolValue(SettingsStore::notificationsKey), std::nullopt);
    EXPECT_EQ(readText(file), text) << "reading changes nothing";

    ASSERT_TRUE(store.setBool(SettingsStore::notificationsKey, true));
    EXPECT_EQ(readText(file.string() + ".unreadable"), text);
    EXPECT_EQ(SettingsStore(file).boolValue(SettingsStore::notificationsKey), true);
  }
}

TEST_F(SettingsStoreTest, AFailedWriteIsReportedAndTheValueStillHeld) {
  dir.write("config/pulsebay", "a file where the folder should be");
  SettingsStore store(file);
  EXPECT_FALSE(store.setStringList(SettingsStore::customDNSKey, {"9.9.9.9"}));
  ASSERT_TRUE(store.lastError().has_value());
  EXPECT_NE(store.lastError()->find("config/pulsebay"), std::string::npos) << *store.lastError();
  EXPECT_EQ(store.stringList(SettingsStore::customDNSKey), (std::vector<std::string>{"9.9.9.9"}));

  std::filesystem::remove(dir.path() / "config" / "pulsebay");
  EXPECT_TRUE(store.setBool(SettingsStore::notificationsKey, true));
  EXPECT_EQ(SettingsStore(file).stringList(SettingsStore::customDNSKey), (std::vector<std::string>{"9.9.9.9"}))
      << "the next write carries what the failed one couldn't";
}

TEST(SettingsStorePath, FollowsTheConfigHomeWhenItIsAbsolute) {
  struct Case {
    const char* configHome;
    const char* expected;
  };
  const Case cases[] = {
      {"/tmp/conf", "/tmp/conf/pulsebay/settings.json"},
      {nullptr, "/home/someone/.config/pulsebay/settings.json"},
      {"", "/home/someone/.config/pulsebay/settings.json"},
      {"relative/conf", "/home/someone/.config/pulsebay/settings.json"},
  };
  EnvironmentVariable home("HOME", "/home/someone");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configHome ? c.configHome : "(unset)");
    EnvironmentVariable configHome("XDG_CONFIG_HOME", c.configHome);
    EXPECT_EQ(SettingsStore::defaultPath(), std::filesystem::path(c.expected));
  }
}

}  // namespace
}  // namespace pulsebay::app
