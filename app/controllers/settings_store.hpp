#pragma once
// The user's settings: one JSON object in $XDG_CONFIG_HOME/pulsebay/settings.json (by default
// ~/.config/pulsebay/settings.json), read once when the store is made (through the bounded reader:
// at most 1 MiB, a regular file only) and rewritten whole on every change, atomically, so a crash
// never leaves half a file and a temporary file a killed write left behind goes with the next one.
//
// A value of another type than the one asked for reads as absent. Keys this version doesn't know are
// kept as they are. A damaged file (not a JSON object, nested too deeply, too large, not a regular
// file, unreadable) is said once in `damage()` and moved aside under a free name
// (settings.json.unreadable, then .unreadable-2, ...) before the first change is written, so
// nothing the user had is lost. A change that can't be written is not held: the store keeps reading
// what the file holds. Used on the main thread.

#include <filesystem>
#include <functional>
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
  // Deeper nesting than this is no settings file of ours (and would cost the writer its stack).
  static constexpr int deepestNesting = 64;

  // $XDG_CONFIG_HOME/pulsebay/settings.json; $HOME/.config/... when XDG_CONFIG_HOME is unset, empty
  // or not an absolute path.
  static std::filesystem::path defaultPath();

  explicit SettingsStore(std::filesystem::path file = defaultPath());

  std::optional<bool> boolValue(std::string_view key) const;
  std::optional<std::string> stringValue(std::string_view key) const;
  // Absent unless the value is a list whose entries are all texts.
  std::optional<std::vector<std::string>> stringList(std::string_view key) const;
  // The same list entry by entry, without copying it (a file may hold a list of any length): false,
  // and no call, unless the value is a list whose entries are all texts.
  bool visitStringList(std::string_view key, const std::function<void(const std::string&)>& visit) const;

  // Each change is written to the file at once; false when it couldn't be (then `lastError()` says
  // why and the change is dropped).
  bool setBool(std::string_view key, bool value);
  bool setString(std::string_view key, const std::string& value);
  bool setStringList(std::string_view key, const std::vector<std::string>& value);
  bool remove(std::string_view key);

  const std::filesystem::path& path() const { return path_; }
  // Why the last read or write failed; absent after a success.
  const std::optional<std::string>& lastError() const { return lastError_; }
  // The file found damaged at start, in one sentence that names it and the copy it is kept as;
  // absent for a good or a missing file. Stays for the life of the store.
  const std::optional<std::string>& damage() const { return damage_; }

 private:
  bool change(std::string_view key, std::optional<nlohmann::json> value);
  bool write();

  std::filesystem::path path_;
  nlohmann::json values_ = nlohmann::json::object();
  std::optional<std::filesystem::path> keepAs_;  // where a damaged file goes before the first write
  std::optional<std::string> lastError_;
  std::optional<std::string> damage_;
};

}  // namespace pulsebay::app
