#include "controllers/settings_store.hpp"

#include <cstdlib>
#include <system_error>

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

namespace pulsebay::app {

namespace {

QString qtPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

std::filesystem::path SettingsStore::defaultPath() {
  std::filesystem::path base;
  if (const char* configHome = std::getenv("XDG_CONFIG_HOME"); configHome != nullptr && configHome[0] == '/') {
    base = configHome;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = std::filesystem::path(home) / ".config";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / "pulsebay" / "settings.json";
}

SettingsStore::SettingsStore(std::filesystem::path file) : path_(std::move(file)) {
  QFile input(qtPath(path_));
  if (!input.exists()) return;
  if (!input.open(QIODevice::ReadOnly)) {
    lastError_ = "Couldn't read " + path_.string() + ": " + input.errorString().toStdString();
    return;
  }
  const QByteArray bytes = input.readAll();
  auto parsed = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (parsed.is_object()) {
    values_ = std::move(parsed);
  } else {
    keepUnreadable_ = true;
    lastError_ = path_.string() + " isn't a settings file; it will be kept as " + path_.filename().string() +
                 ".unreadable";
  }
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
  const auto it = values_.find(key);
  if (it == values_.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> list;
  list.reserve(it->size());
  for (const auto& entry : *it) {
    if (!entry.is_string()) return std::nullopt;
    list.push_back(entry.get<std::string>());
  }
  return list;
}

bool SettingsStore::setBool(std::string_view key, bool value) { return set(key, value); }

bool SettingsStore::setString(std::string_view key, const std::string& value) { return set(key, value); }

bool SettingsStore::setStringList(std::string_view key, const std::vector<std::string>& value) {
  return set(key, value);
}

bool SettingsStore::remove(std::string_view key) {
  if (const auto it = values_.find(key); it != values_.end()) values_.erase(it);
  return write();
}

bool SettingsStore::set(std::string_view key, nlohmann::json value) {
  values_[std::string(key)] = std::move(value);
  return write();
}

bool SettingsStore::write() {
  std::error_code error;
  std::filesystem::create_directories(path_.parent_path(), error);
  if (error) {
    lastError_ = "Couldn't create " + path_.parent_path().string() + ": " + error.message();
    return false;
  }
  if (keepUnreadable_) {
    auto aside = path_;
    aside += ".unreadable";
    std::filesystem::rename(path_, aside, error);
    if (error && std::filesystem::exists(path_)) {
      lastError_ = "Couldn't keep the unreadable " + path_.string() + " aside: " + error.message();
      return false;
    }
    keepUnreadable_ = false;
  }
  const std::string text = values_.dump(2) + "\n";
  QSaveFile output(qtPath(path_));
  if (!output.open(QIODevice::WriteOnly) ||
      output.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
      !output.commit()) {
    lastError_ = "Couldn't write " + path_.string() + ": " + output.errorString().toStdString();
    return false;
  }
  lastError_.reset();
  return true;
}

}  // namespace pulsebay::app
