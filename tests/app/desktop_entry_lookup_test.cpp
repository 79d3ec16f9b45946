/*
 * Tests the way from a process to its desktop entry: the process's cgroup text gives candidate
 * application ids, and an id names a .desktop file that holds the name and icon. The first two
 * tests feed text to the two parsing steps directly. The last one runs both through lookup(), over
 * a made-up proc tree and two application folders.
 */
#include "controllers/desktop_entry_lookup.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_dir.hpp"

namespace pulsebay::app {
namespace {

// The ids come in the order they are to be tried: the whole name first, then the name without its
// part before the first "-", which may be a launcher's. "app-gnome-code-555.scope" gives
// "gnome-code" and then "code"; the number at the end, or what follows "@" in a service, is
// dropped.
TEST(DesktopEntryLookup, ApplicationIDsFromTheProcessUnit) {
  // Starts with the "0::" of cgroup v2. The v1 case cuts these three characters off and puts its
  // own hierarchy in front.
  const std::string user = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/";
  struct Case {
    std::string cgroup;
    std::vector<std::string> ids;
  } cases[] = {
      {user + "app-org.gnome.Terminal-4242.scope\n", {"org.gnome.Terminal"}},
      {user + "app-gnome-org.gnome.Nautilus-1234.scope\n", {"gnome-org.gnome.Nautilus", "org.gnome.Nautilus"}},
      {user + "app-firefox@a1b2c3.service\n", {"firefox"}},
      {user + "app-kde-org.kde.konsole@0.service\n", {"kde-org.kde.konsole", "org.kde.konsole"}},
      {user + "app-flatpak-org.mozilla.firefox-98765.scope\n", {"flatpak-org.mozilla.firefox", "org.mozilla.firefox"}},
      {user + "app-my\\x2dtool-77.scope\n", {"my-tool"}},  // an escaped "-" stays in the id
      {user + "snap.firefox.firefox-7c1d5fb1-2b43-4c1c-a8ec-2c0a9d1e8f6d.scope\n", {"firefox_firefox"}},
      {user + "snap.code.url-handler-4242.scope\n", {"code_url-handler"}},
      // The innermost unit counts; a sub-group below it is passed over.
      {user + "app-gnome-code-555.scope/extra\n", {"gnome-code", "code"}},
      // cgroup v1: systemd's own hierarchy.
      {"12:cpu:/\n1:name=systemd:" + user.substr(3) + "app-org.gnome.Terminal-1.scope\n", {"org.gnome.Terminal"}},
      {user + "dbus.service\n", {}},
      {"0::/system.slice/ssh.service\n", {}},
      {user + "app-..-1.scope\n", {}},  // never a path outside the folders
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(DesktopEntryLookup::applicationIDs(c.cgroup), c.ids) << c.cgroup;
}

TEST(DesktopEntryLookup, DesktopFileNameAndIcon) {
  // The second group has a Name and an Icon of its own, which must not replace those of [Desktop
  // Entry].
  const std::string file =
      "# comment\n[Desktop Entry]\nType=Application\nName=Files\nName[de]=Dateien\nName[de_AT]=Dateien AT\n"
      "Icon=org.gnome.Nautilus\n\n[Desktop Action new-window]\nName=New Window\nIcon=other\n";
  struct Case {
    std::string_view language;
    // de_DE has no line of its own and falls back to "de", de_AT has one, and fr_FR ends at the
    // plain Name.
    std::string name;
  } cases[] = {{"", "Files"}, {"de_DE", "Dateien"}, {"de_AT", "Dateien AT"}, {"fr_FR", "Files"}};
  for (const auto& c : cases) {
    EXPECT_EQ(DesktopEntryLookup::parseDesktopFile(file, c.language), (DesktopEntry{c.name, "org.gnome.Nautilus"}))
        << c.language;
  }
  // The file holds a backslash and an "s", which stand for a space. A missing Icon gives an empty
  // text, not a failure.
  EXPECT_EQ(DesktopEntryLookup::parseDesktopFile("[Desktop Entry]\nName=Text\\sEditor\n", ""),
            (DesktopEntry{"Text Editor", ""}));
  // The direction mark and the escape character are dropped and the line break becomes a space;
  // the printable "[1m" stays.
  EXPECT_EQ(DesktopEntryLookup::parseDesktopFile("[Desktop Entry]\nName=Fi\u202eles\\n\x1b[1m\n", ""),
            (DesktopEntry{"Files [1m", ""}))
      << "names are made plain";
  EXPECT_EQ(DesktopEntryLookup::parseDesktopFile("[Desktop Action x]\nName=Only an action\n", ""), std::nullopt);
  // An entry without a Name is no entry, even when it has an icon.
  EXPECT_EQ(DesktopEntryLookup::parseDesktopFile("[Desktop Entry]\nIcon=x\n", ""), std::nullopt);
}

TEST(DesktopEntryLookup, LookupReadsTheUnitAndTheEntry) {
  test_support::ScratchDir dir;
  const auto proc = dir.path() / "proc";
  const auto local = dir.path() / "local";
  const auto shared = dir.path() / "share";
  const auto write = [](const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  };
  const std::string slice = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/";
  write(proc / "100" / "cgroup", slice + "app-gnome-org.gnome.Nautilus-1234.scope\n");
  write(proc / "200" / "cgroup", slice + "app-firefox@x.service\n");
  write(proc / "300" / "cgroup", "0::/system.slice/cron.service\n");
  write(proc / "400" / "cgroup", slice + "app-unknown-9.scope\n");
  write(shared / "org.gnome.Nautilus.desktop", "[Desktop Entry]\nName=Files\nIcon=org.gnome.Nautilus\n");
  write(shared / "firefox.desktop", "[Desktop Entry]\nName=Firefox (system)\nIcon=firefox\n");
  // The same file name exists in both folders, so the result shows which folder is asked first.
  write(local / "firefox.desktop", "[Desktop Entry]\nName=Firefox\nIcon=/opt/firefox/icon.png\n");

  DesktopEntryLookup lookup(proc, {local, shared}, "");
  EXPECT_EQ(lookup.lookup(100), (DesktopEntry{"Files", "org.gnome.Nautilus"}));
  EXPECT_EQ(lookup.lookup(200), (DesktopEntry{"Firefox", "/opt/firefox/icon.png"}));  // the first folder wins
  // This process runs in a system service, which gives no application id.
  EXPECT_EQ(lookup.lookup(300), std::nullopt);
  // Here there is an id, "unknown", but neither folder has a file for it.
  EXPECT_EQ(lookup.lookup(400), std::nullopt);
  EXPECT_EQ(lookup.lookup(500), std::nullopt);  // gone
  EXPECT_EQ(lookup.lookup(-1), std::nullopt);
}

}  // namespace
}  // namespace pulsebay::app
