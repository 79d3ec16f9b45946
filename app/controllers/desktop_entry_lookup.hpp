#pragma once
// The application a process belongs to, for the traffic section: the desktop session starts each
// application in a systemd unit named after its desktop entry (app-<launcher>-<id>-<random>.scope,
// app-<id>@<random>.service, app-flatpak-<id>-<n>.scope, snap.<snap>.<app>-<uuid>.scope), which the
// process's /proc/<pid>/cgroup shows. The entry's Name (localized for the user's language when it
// has one) and Icon are read from the <id>.desktop file in the XDG applications folders.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QIcon>

namespace pulsebay::app {

struct DesktopEntry {
  std::string name;
  std::string icon;  // a theme icon name or an absolute path; empty when the entry has none

  bool operator==(const DesktopEntry&) const = default;
};

class DesktopEntryLookup {
 public:
  // `procRoot` holds the <pid>/cgroup files; `applicationFolders` the .desktop files, searched in order.
  explicit DesktopEntryLookup(std::filesystem::path procRoot = "/proc",
                              std::vector<std::filesystem::path> applicationFolders = standardApplicationFolders(),
                              std::string language = userLanguage());

  // The entry of the application process `pid` belongs to; absent for a process that no desktop
  // entry started (a service, a shell's child) or that is gone. Entries are read once per id.
  std::optional<DesktopEntry> lookup(std::int32_t pid);

  // The desktop entry ids a cgroup file's unit may name, most likely first (a launcher's prefix
  // makes the split ambiguous, so both readings are given); empty when no application unit shows.
  static std::vector<std::string> applicationIDs(std::string_view cgroupText);
  // The [Desktop Entry] group's Name (Name[<language>] first) and Icon; absent without a Name.
  static std::optional<DesktopEntry> parseDesktopFile(std::string_view text, std::string_view language);
  // $XDG_DATA_HOME/applications, each $XDG_DATA_DIRS/applications, and the snap folder.
  static std::vector<std::filesystem::path> standardApplicationFolders();
  // The user's language for messages ("de_DE" from LC_ALL, LC_MESSAGES or LANG), empty for C/POSIX.
  static std::string userLanguage();
  // The icon of an entry, through the icon theme (or the file, for an absolute path); a null icon
  // when there is none or no GUI application runs.
  static QIcon icon(const std::string& name);

 private:
  std::optional<DesktopEntry> entry(const std::string& id);

  std::filesystem::path procRoot_;
  std::vector<std::filesystem::path> folders_;
  std::string language_;
  std::map<std::string, std::optional<DesktopEntry>> cache_;
};

}  // namespace pulsebay::app
