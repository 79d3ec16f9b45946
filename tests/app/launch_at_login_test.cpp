/*
 * Checks switching launch at login on and off, which writes or removes a desktop entry in an
 * autostart folder. Most tests point LaunchAtLogin at a scratch folder, call setEnabled() and then
 * look at both isEnabled() and the files. setEnabled() gives nullopt on success and the cause as
 * text on failure. The static helpers for hidden entries, Exec quoting and the default folder are
 * tested on their own, without writing an entry.
 */
#include "controllers/launch_at_login.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/problem_lines.hpp"
#include "support/scratch_dir.hpp"

namespace pulsebay::app {
namespace {

using test_support::ScratchDir;

// Binary mode keeps line ends as they are on disk. A file that can't be opened gives an empty
// string, so the searches in the text then fail instead of throwing.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LaunchAtLogin, SwitchingOnWritesTheEntryAndOffRemovesIt) {
  ScratchDir scratch;
  LaunchAtLogin login(scratch.path() / "config" / "autostart", "/usr/bin/pulsebay");
  EXPECT_FALSE(login.isEnabled());
  EXPECT_EQ(login.setEnabled(true), std::nullopt);  // the folder is made as needed
  EXPECT_TRUE(login.isEnabled());
  EXPECT_EQ(login.entryPath(), scratch.path() / "config" / "autostart" / "org.pulsebay.Pulsebay.desktop");
  const std::string entry = readFile(login.entryPath());
  EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  // The line break on both sides pins the whole line: added quotes or arguments would fail here.
  EXPECT_NE(entry.find("\nExec=/usr/bin/pulsebay\n"), std::string::npos);
  // Only the entry is left behind, no temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(login.entryPath().parent_path()), {}), 1);

  EXPECT_EQ(login.setEnabled(false), std::nullopt);
  EXPECT_FALSE(login.isEnabled());
  EXPECT_FALSE(std::filesystem::exists(login.entryPath()));
  EXPECT_EQ(login.setEnabled(false), std::nullopt);  // already off
}

TEST(LaunchAtLogin, AHiddenEntryIsOffAndSwitchingOnReplacesIt) {
  ScratchDir scratch;
  // The spaces around the equals sign are deliberate input: the key must still count as hidden.
  const std::string hidden = "[Desktop Entry]\nType=Application\nExec=pulsebay\nHidden = true\n";
  scratch.write("autostart/org.pulsebay.Pulsebay.desktop", hidden);
  LaunchAtLogin login(scratch.path() / "autostart", "pulsebay");
  EXPECT_FALSE(login.isEnabled());
  EXPECT_EQ(login.setEnabled(true), std::nullopt);
  EXPECT_TRUE(login.isEnabled());
}

TEST(LaunchAtLogin, HiddenIsReadFromTheMainGroupOnly) {
  struct Case {
    const char* entry;
    bool hidden;
  };
  // The key counts with Windows line ends and after a leading comment, but not under another
  // group, behind a # or as the tail of a longer key such as X-Hidden.
  const Case cases[] = {
      {"[Desktop Entry]\nHidden=true\n", true},
      {"# note\n[Desktop Entry]\r\nName=Pulsebay\r\nHidden=true\r\n", true},
      {"[Desktop Entry]\nHidden=false\n", false},
      {"[Desktop Entry]\nX-Hidden=true\n#Hidden=true\n", false},
      {"[Desktop Action quit]\nHidden=true\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LaunchAtLogin::isHidden(c.entry), c.hidden) << c.entry;
}

TEST(LaunchAtLogin, ProgramPathsAreQuotedForTheExecKey) {
  struct Case {
    const char* program;
    const char* exec;
  };
  // Two layers of escaping meet here. In /opt/$x/p"q the dollar sign and the quote each get a
  // backslash for the quoted argument, and the entry's string rules then double that backslash, so
  // the file holds two before each. A percent sign is doubled because a single one starts a field
  // code, and a line break becomes a backslash and an n.
  const Case cases[] = {
      {"/usr/bin/pulsebay", "Exec=/usr/bin/pulsebay\n"},
      {"/home/a b/pulsebay", "Exec=\"/home/a b/pulsebay\"\n"},
      {"/opt/$x/p\"q", "Exec=\"/opt/\\\\$x/p\\\\\"q\"\n"},
      {"/opt/100%/pulsebay", "Exec=/opt/100%%/pulsebay\n"},
      {"/opt/a\nb", "Exec=\"/opt/a\\nb\"\n"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(LaunchAtLogin::entryText(c.program).find(c.exec), std::string::npos) << c.program;
  }
}

TEST(LaunchAtLogin, AFolderInTheWayGivesTheCauseAndStaysOff) {
  ScratchDir scratch;
  // A plain file takes the folder's name, so the folder can't be made, whatever the user's rights.
  scratch.write("autostart", "not a folder");
  LaunchAtLogin login(scratch.path() / "autostart", "pulsebay");
  const auto error = login.setEnabled(true);
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->empty());
  EXPECT_FALSE(login.isEnabled());
}

TEST(LaunchAtLogin, AReadOnlyFolderGivesTheCauseAndStaysOff) {
  ScratchDir scratch;
  const auto folder = scratch.path() / "autostart";
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0555);
  // Root passes the permission bits, so the failure this test waits for wouldn't come. The mode is
  // put back before skipping.
  if (::access(folder.c_str(), W_OK) == 0) {
    ::chmod(folder.c_str(), 0755);
    GTEST_SKIP() << "this user can write to read-only folders (root)";
  }
  LaunchAtLogin login(folder, "pulsebay");
  // The cause is the bare system text for EACCES, with no path added.
  EXPECT_EQ(login.setEnabled(true), std::generic_category().message(EACCES));
  EXPECT_FALSE(login.isEnabled());
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(login.setEnabled(true), std::nullopt);
  EXPECT_TRUE(login.isEnabled());
}

TEST(LaunchAtLogin, DefaultFolderFollowsXdgConfigHome) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // A copy is needed because the setenv calls below may invalidate the pointer that getenv
  // returned.
  const std::string savedValue = saved ? saved : "";
  ::setenv("XDG_CONFIG_HOME", "/tmp/pulsebay-config", 1);
  EXPECT_EQ(LaunchAtLogin::defaultDirectory(), "/tmp/pulsebay-config/autostart");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  const char* home = std::getenv("HOME");
  EXPECT_EQ(LaunchAtLogin::defaultDirectory(), std::filesystem::path(home ? home : "") / ".config" / "autostart");
  if (saved) {
    ::setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

TEST(LaunchAtLogin, AFailureIsSaidOnStandardErrorOnceUntilAChangeSucceeds) {
  std::vector<std::string> lines;
  // The sink writes into a local vector, so the test has to clear it at the end, before the vector
  // goes.
  ProblemLines::setSinkForTesting([&](std::string_view line) { lines.emplace_back(line); });
  ScratchDir scratch;
  scratch.write("autostart", "not a folder");
  LaunchAtLogin login(scratch.path() / "autostart", "pulsebay");
  const auto cause = login.setEnabled(true);
  ASSERT_TRUE(cause);
  ASSERT_EQ(lines.size(), 1u);
  // Just the end is compared, since the line begins with a prefix this test leaves open.
  EXPECT_TRUE(lines[0].ends_with(": Couldn't turn launch at login on (" + login.entryPath().string() + "): " + *cause))
      << lines[0];
  EXPECT_EQ(lines[0].find('\n'), std::string::npos);
  login.setEnabled(true);
  EXPECT_EQ(lines.size(), 1u) << "not again while it stays so";

  std::filesystem::remove(scratch.path() / "autostart");
  EXPECT_EQ(login.setEnabled(true), std::nullopt);
  std::filesystem::remove(login.entryPath());
  // The child x keeps this folder from being empty; an empty one could be removed like a file, and
  // switching off would then succeed.
  std::filesystem::create_directories(login.entryPath() / "x");  // a folder where the entry was
  EXPECT_TRUE(login.setEnabled(false));
  EXPECT_EQ(lines.size(), 2u) << "said again after a success";
  EXPECT_NE(lines.back().find("Couldn't turn launch at login off"), std::string::npos) << lines.back();
  ProblemLines::setSinkForTesting({});
}

}  // namespace
}  // namespace pulsebay::app
