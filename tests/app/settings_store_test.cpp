/*
 * Exercises the JSON settings store against real files in a scratch folder, from a missing file to
 * damaged ones and failed saves. Most tests put something at the settings path, change a value
 * through one store, then look at the folder or open a second store to see what reached the disk.
 * The rules they hold the store to are that reading changes nothing, that a save keeps keys it
 * doesn't know, that a damaged file is moved aside rather than overwritten, and that a failed
 * change is dropped. The last test covers how the default path follows the environment.
 */
#include "controllers/settings_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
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

// Binary mode keeps the bytes as they are, so a damaged file can be compared with its copy. A file
// that can't be opened reads as an empty text.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in the order of
  // declaration.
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
  // The empty list matters here: it must come back as a list with no entries, not as nullopt,
  // which means that nothing was saved.
  const std::vector<std::vector<std::string>> lists = {
      {},
      {"1.1.1.1"},
      {"1.1.1.1", "1.0.0.1", "9.9.9.9", "149.112.112.112", "2606:4700:4700::1111", "2620:fe::fe", "8.8.8.8",
       "2001:4860:4860::8888"},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.size());
    {
      // The inner scope ends this store before the next one opens the file, so the list read back
      // can only have come from the disk.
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
  // Parsed values are compared, so spacing and key order don't matter. The unknown nested key
  // survives, and "Other" is gone without a trace.
  EXPECT_EQ(saved, nlohmann::json::parse(R"({"FromANewerVersion": {"x": [1, 2]}, "PulsebayNotifications": true})"));
  // One entry in the folder means settings.json alone, with no temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

TEST_F(SettingsStoreTest, ValuesOfAnotherTypeReadAsAbsent) {
  dir.write("config/pulsebay/settings.json",
            R"({"PulsebayNotifications": "yes", "PulsebayCustomDNS": ["1.1.1.1", 2], "Text": true})");
  SettingsStore store(file);
  EXPECT_EQ(store.boolValue(SettingsStore::notificationsKey), std::nullopt);
  // One number among the texts makes the whole list absent; it isn't shortened to the one valid
  // address, which would be a list the user never chose.
  EXPECT_EQ(store.stringList(SettingsStore::customDNSKey), std::nullopt);
  EXPECT_EQ(store.stringValue("Text"), std::nullopt);
}

TEST_F(SettingsStoreTest, AnUnreadableFileIsKeptAsideBeforeTheFirstChange) {
  // Three kinds of unreadable content: broken JSON, valid JSON whose top level is not an object,
  // and an empty file.
  for (const char* text : {"{not json", "[1, 2]", ""}) {
    SCOPED_TRACE(text);
    // Also removes the copy kept in the round before, so that the plain ".unreadable" name is free
    // again.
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

TEST_F(SettingsStoreTest, AFailedWriteIsReportedAndTheChangeDropped) {
  // A regular file takes the folder's name, so settings.json can't be created below it and the
  // save has to fail.
  dir.write("config/pulsebay", "a file where the folder should be");
  SettingsStore store(file);
  EXPECT_FALSE(store.setStringList(SettingsStore::customDNSKey, {"9.9.9.9"}));
  ASSERT_TRUE(store.lastError().has_value());
  EXPECT_NE(store.lastError()->find("config/pulsebay"), std::string::npos) << *store.lastError();
  // The refused list must not linger in memory either, or the application would show a setting
  // that is lost at the next start.
  EXPECT_EQ(store.stringList(SettingsStore::customDNSKey), std::nullopt) << "the store reads what the file holds";

  // With the way clear, the next save succeeds, makes the folder and clears the error. It must
  // write only its own key: had the store kept the refused list for later, it would turn up in the
  // file now.
  std::filesystem::remove(dir.path() / "config" / "pulsebay");
  EXPECT_TRUE(store.setBool(SettingsStore::notificationsKey, true));
  EXPECT_EQ(store.lastError(), std::nullopt);
  const SettingsStore reread(file);
  EXPECT_EQ(reread.stringList(SettingsStore::customDNSKey), std::nullopt) << "a dropped change never comes back";
  EXPECT_EQ(reread.boolValue(SettingsStore::notificationsKey), true);
}

TEST_F(SettingsStoreTest, AFolderMadeInPlaceOfTheFileFailsTheSave) {
  SettingsStore store(file);
  // The folder appears after the store was constructed, so this is trouble met while saving and
  // not damage found at the start.
  std::filesystem::create_directories(file);
  EXPECT_FALSE(store.setBool(SettingsStore::notificationsKey, true));
  ASSERT_TRUE(store.lastError().has_value());
  // rfind with position 0 matches only at the beginning, so this checks the prefix and leaves the
  // cause after the colon open.
  EXPECT_EQ(store.lastError()->rfind("Couldn't save " + file.string() + ": ", 0), 0u) << *store.lastError();
  EXPECT_EQ(store.boolValue(SettingsStore::notificationsKey), std::nullopt);
}

TEST_F(SettingsStoreTest, TemporaryFilesOfAKilledSaveGoWithTheNextSave) {
  // Leftovers are told by name and kind: ".pulsebay-" plus exactly six characters, and a regular
  // file. Of the entries below, "longer1" has seven characters, ".backup" lacks the marker and
  // "Folder" has six but is a directory, so those three stay.
  dir.write("config/pulsebay/settings.json.pulsebay-Ab12Cd", "{\"half");
  dir.write("config/pulsebay/settings.json.pulsebay-Zz99Zz", "");
  dir.write("config/pulsebay/settings.json.backup", "the user's own");
  dir.write("config/pulsebay/settings.json.pulsebay-longer1", "not one of ours");
  std::filesystem::create_directories(file.parent_path() / "settings.json.pulsebay-Folder");
  SettingsStore store(file);
  ASSERT_TRUE(store.setBool(SettingsStore::notificationsKey, true));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    left.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order, so the names are sorted before comparing.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"settings.json", "settings.json.backup", "settings.json.pulsebay-Folder",
                                            "settings.json.pulsebay-longer1"}));
}

// A damaged file is named once with the copy it is kept as, left as it is until the first change,
// then moved aside (never over a copy kept earlier).
TEST_F(SettingsStoreTest, ADamagedFileIsNamedAndKeptUnderAFreeName) {
  // Each row makes one kind of damage at the settings path. The FIFO and the link to /dev/zero
  // show why the kind of file has to be looked at before reading: opening a FIFO can block until a
  // writer comes, and /dev/zero never ends. The binary text is given its length because it starts
  // with a null byte, and the last row holds 2 MiB, twice the limit.
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* fault;  // what the sentence says after the file's name
  } cases[] = {
      {"binary", [this](const auto&) { dir.write("config/pulsebay/settings.json", std::string("\0\xff\x1b", 3)); },
       " is not valid JSON"},
      {"deep nesting",
       [this](const auto&) { dir.write("config/pulsebay/settings.json", "{\"a\":" + std::string(100000, '[')); },
       " is nested more deeply than a settings file can be"},
      {"whitespace only", [this](const auto&) { dir.write("config/pulsebay/settings.json", " \n"); }, " is empty"},
      {"a folder", [](const auto& f) { std::filesystem::create_directories(f); }, " is a folder, not a file"},
      {"a FIFO", [](const auto& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, " is not a regular file"},
      {"a link to a device", [](const auto& f) { std::filesystem::create_symlink("/dev/zero", f); },
       " is not a regular file"},
      {"over 1 MiB",
       [this](const auto&) { dir.write("config/pulsebay/settings.json", "{\"a\":\"" + std::string(2 << 20, 'x') + "\"}"); },
       " is larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(file.parent_path());
    // The FIFO and the link can't be made without their parent folder, which the line above has
    // just removed.
    std::filesystem::create_directories(file.parent_path());
    // Takes the first name, so the store has to go on to "-2" and must leave this copy as it is.
    dir.write("config/pulsebay/settings.json.unreadable", "kept the last time");
    c.make(file);
    SettingsStore store(file);
    ASSERT_TRUE(store.damage().has_value());
    EXPECT_EQ(*store.damage(), file.string() + c.fault +
                                   "; the defaults are used, and the file is kept as settings.json.unreadable-2.");
    ASSERT_TRUE(store.setBool(SettingsStore::notificationsKey, true)) << *store.lastError();
    EXPECT_EQ(readText(file.string() + ".unreadable"), "kept the last time");
    // symlink_status looks at the entry itself, so the moved link counts as a link and its target
    // plays no part.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file.string() + ".unreadable-2")));
    EXPECT_EQ(SettingsStore(file).boolValue(SettingsStore::notificationsKey), true);
    EXPECT_EQ(store.damage().has_value(), true) << "the notice stays for the session";
  }
}

TEST(SettingsStorePath, FollowsTheConfigHomeWhenItIsAbsolute) {
  struct Case {
    const char* configHome;
    const char* expected;
  };
  // A null pointer stands for an unset variable. Unset, empty and relative values all fall back to
  // .config under HOME; only an absolute one is used.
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
