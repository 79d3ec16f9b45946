#pragma once
// Starting Pulsebay when the user logs in: an XDG autostart entry in the user's autostart folder.
// The entry is on when its file exists and is not marked Hidden=true. Writes are atomic: a new entry
// is written beside the old one and renamed over it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pulsebay::app {

class LaunchAtLogin {
 public:
  static constexpr std::string_view fileName = "org.pulsebay.Pulsebay.desktop";

  // The entry in `autostartDirectory` starts `program` (an executable path or a name on PATH).
  LaunchAtLogin(std::filesystem::path autostartDirectory, std::string program);
  // The user's autostart folder and this program's own executable.
  LaunchAtLogin();

  // $XDG_CONFIG_HOME/autostart when that is an absolute path, else ~/.config/autostart.
  static std::filesystem::path defaultDirectory();

  const std::filesystem::path& entryPath() const { return entryPath_; }

  bool isEnabled() const;
  // Writes or removes the entry; on failure, the system's description of the cause. A failure is
  // also said in one line on standard error, once until a change succeeds again.
  std::optional<std::string> setEnabled(bool on);

  // The entry's text; the program is quoted for the Exec key when it needs it.
  static std::string entryText(std::string_view program);
  // Whether an entry's text marks it hidden (that is, off).
  static bool isHidden(std::string_view entry);

 private:
  std::optional<std::string> change(bool on) const;

  std::filesystem::path directory_;
  std::filesystem::path entryPath_;
  std::string program_;
};

}  // namespace pulsebay::app
