#pragma once
// The user's settings: one JSON object in $XDG_CONFIG_HOME/pulsebay/settings.json (by default
// ~/.config/pulsebay/settings.json), read once when the store is made and rewritten whole on every
// change, atomically (a temporary file renamed over the old one), so a crash never leaves half a file.
//
// A value of another type than the one asked for reads as absent. Keys this version doesn't know are
// kept as they are. A file that isn't a JSON object is moved aside (settings.json.unreadable) before
// the first change is written, so nothing the user had is lost. Used on the main thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pulsebay::app {

class SettingsStore {
 public:
  // The custom DNS server list, a list of address texts.
  static constexpr std::string_view customDNSKey = "PulsebayCustomDNS";
  // Whether notifications are on; absent reads as off.
  static constexpr std::string_view notificationsKey = "PulsebayNotifications";

  // $XDG_CONFIG_HOME/pulsebay/settings.json; $HOME/.config/... when XDG_CONFIG_HOME is unset, empty
  // or not an absolute path.
  static std::filesystem::path defaultPath();

  explicit SettingsStore(std::filesystem::path file = defaultPath());

  std::optional<bool> boolValue(std::string_view key) const;
  std::optional<std::string> stringValue(std::string_view key) const;
  // Absent unless the value is a list whose entries are all texts.
  std::optional<std::vector<std::string>> stringList(std::string_view key) const;

  // Each change is held at once and written to the file; false when the file couldn't be written
  // (then `lastError()` says why, and the next change tries again with everything held).
  bool setBool(std::string_view key, bool value);
  bool setString(std::string_view key, const std::string& value);
  bool setStringList(std::string_view key, const std::vector<std::string>& value);
  bool remove(std::string_view key);

  const std::filesystem::path& path() const { return path_; }
  // Why the last read or write failed; absent after a success.
  const std::optional<std::string>& lastError() const { return lastError_; }

 private:
  bool set(std::string_view key, nlohmann::json value);
  bool write();

  std::filesystem::path path_;
  nlohmann::json values_ = nlohmann::json::object();
  bool keepUnreadable_ = false;
  std::optional<std::string> lastError_;
};

}  // namespace pulsebay::app
