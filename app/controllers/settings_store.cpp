/*
 * Holds the settings as one JSON object in memory and writes the whole object back on every
 * change. The constructor tells a missing, a damaged and a good file apart, and only a damaged one
 * gets a name to be moved to. Reads look at memory alone. The setters and remove all go through
 * change, which edits memory, calls write and undoes the edit when that fails.
 */
#include "controllers/settings_store.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <variant>

#include "platform/atomic_file.hpp"
#include "platform/bounded_file.hpp"

namespace pulsebay::app {

namespace {

using Json = nlohmann::json;

// The first of settings.json.unreadable, settings.json.unreadable-2, ... that names nothing.
std::filesystem::path freeAsideName(const std::filesystem::path& file) {
  // symlink_status doesn't follow links, so a dangling link counts as a taken name. The search
  // stops at 1000 and returns that name even if taken; the rename in write still refuses to
  // replace it.
  for (int n = 1;; ++n) {
    auto aside = file;
    aside += n == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(n);
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(aside, error)) || n == 1000) return aside;
  }
}

// Why `text` is no settings file, or absent with the object in `values`.
std::optional<std::string> parseSettings(const std::string& text, const std::string& name, Json& values) {
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return name + " is empty";
  bool tooDeep = false;
  // Past the limit the callback rejects each further event, so deeper values are discarded instead
  // of stored.
  const Json::parser_callback_t callback = [&tooDeep](int depth, Json::parse_event_t, Json&) {
    if (depth > SettingsStore::deepestNesting) tooDeep = true;
    return !tooDeep;
  };
  Json parsed = Json::parse(text, callback, false);
  // Asked before is_discarded, because a rejected document can come back discarded too and would
  // be reported as invalid JSON. Parsing without exceptions reports a syntax error the same way.
  if (tooDeep) return name + " is nested more deeply than a settings file can be";
  if (parsed.is_discarded()) return name + " is not valid JSON";
  if (!parsed.is_object()) return name + " holds no JSON object";
  values = std::move(parsed);
  return std::nullopt;
}

}  // namespace

std::filesystem::path SettingsStore::defaultPath() {
  std::filesystem::path base;
  if (const char* configHome = std::getenv("XDG_CONFIG_HOME"); configHome != nullptr && configHome[0] == '/') {
    base = configHome;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = std::filesystem::path(home) / ".config";
  } else {
    // With neither variable usable, the settings go below the temporary directory.
    base = std::filesystem::temp_directory_path();
  }
  return base / "pulsebay" / "settings.json";
}

SettingsStore::SettingsStore(std::filesystem::path file) : path_(std::move(file)) {
  auto read = BoundedFile::read(path_);
  std::optional<std::string> fault;
  if (const auto* failure = std::get_if<BoundedFile::Failure>(&read)) {
    if (failure->fault == BoundedFile::Fault::missing) return;
    fault = failure->sentence;
  } else {
    fault = parseSettings(std::get<std::string>(read), path_.string(), values_);
  }
  if (!fault) return;
  // Only the name is picked here. The file itself stays where it is until write moves it, so a run
  // that changes no setting leaves it untouched.
  keepAs_ = freeAsideName(path_);
  damage_ = *fault + "; the defaults are used, and the file is kept as " + keepAs_->filename().string() + ".";
  lastError_ = damage_;
}

std::optional<bool> SettingsStore::boolValue(std::string_view key) const {
  const auto it = values_.find(key);
  if (it == values_.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<std::string> SettingsStore::stringValue(std::string_view key) const {
  const auto it = values_.find(key);
  if (it == values_.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::vector<std::string>> SettingsStore::stringList(std::string_view key) const {
  std::vector<std::string> list;
  if (!visitStringList(key, [&list](const std::string& entry) { list.push_back(entry); })) return std::nullopt;
  return list;
}

bool SettingsStore::visitStringList(std::string_view key, const std::function<void(const std::string&)>& visit) const {
  const auto it = values_.find(key);
  if (it == values_.end() || !it->is_array()) return false;
  // All entries are checked before the first visit; with a single pass, a list such as ["a", 5]
  // would hand over "a" before failing.
  for (const auto& entry : *it) {
    if (!entry.is_string()) return false;
  }
  // The visitor gets references into values_, so it must not change the store while it runs.
  for (const auto& entry : *it) visit(entry.get_ref<const std::string&>());
  return true;
}

bool SettingsStore::setBool(std::string_view key, bool value) { return change(key, Json(value)); }

bool SettingsStore::setString(std::string_view key, const std::string& value) { return change(key, Json(value)); }

bool SettingsStore::setStringList(std::string_view key, const std::vector<std::string>& value) {
  return change(key, Json(value));
}

bool SettingsStore::remove(std::string_view key) { return change(key, std::nullopt); }

// An absent `value` means removal, and an absent `before` means the key wasn't there. If saving a
// new key fails, the second put therefore erases it again, while an existing key gets its old
// value back.
bool SettingsStore::change(std::string_view key, std::optional<Json> value) {
  std::optional<Json> before;
  if (const auto it = values_.find(key); it != values_.end()) before = *it;
  const auto put = [this, key](std::optional<Json> v) {
    if (v) {
      values_[std::string(key)] = std::move(*v);
    } else if (const auto it = values_.find(key); it != values_.end()) {
      values_.erase(it);
    }
  };
  put(std::move(value));
  if (write()) return true;
  put(std::move(before));
  return false;
}

// The order matters: the directory has to exist for the save, and a damaged file has to be out of
// the way before the new one takes its path.
bool SettingsStore::write() {
  std::error_code error;
  std::filesystem::create_directories(path_.parent_path(), error);
  if (error) {
    lastError_ = "Couldn't create " + path_.parent_path().string() + ": " + error.message();
    return false;
  }
  while (keepAs_) {
    // Never over another file: a copy kept earlier stays.
    const bool moved = ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, keepAs_->c_str(), RENAME_NOREPLACE) == 0;
    // Kept at once, since freeAsideName below makes system calls that can change errno.
    const int cause = errno;
    // ENOENT means the damaged file is already gone, so there is nothing left to keep. Clearing
    // keepAs_ makes later writes skip the move.
    if (moved || cause == ENOENT) {
      // If the name was taken in the meantime, the loop tries again with a new free one. Getting
      // the same name back ends in the error branch, so the loop can't spin on it.
      keepAs_.reset();
    } else if (const auto free = freeAsideName(path_); cause == EEXIST && free != *keepAs_) {
      keepAs_ = free;
    } else {
      lastError_ = "Couldn't keep the damaged " + path_.string() + " aside as " + keepAs_->filename().string() + ": " +
                   std::generic_category().message(cause);
      return false;
    }
  }
  // Invalid UTF-8 in a text is replaced while dumping; the default handler would throw instead.
  const std::string text = values_.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  // Mode 0600 lets only the owner read and write the settings.
  if (const auto cause = AtomicFile::write(path_, text, 0600)) {
    lastError_ = "Couldn't save " + path_.string() + ": " + *cause;
    return false;
  }
  lastError_.reset();
  return true;
}

}  // namespace pulsebay::app
