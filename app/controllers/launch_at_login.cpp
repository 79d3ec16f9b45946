#include "controllers/launch_at_login.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace pulsebay::app {

namespace {

std::string causeOf(int error) { return std::generic_category().message(error); }

// One argument of the Exec key: quoted when it holds a reserved character, with the quoting's own
// escapes, then the escapes every string value takes ("%" is the field-code marker).
std::string execArgument(std::string_view program) {
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string argument;
  const bool quote = program.empty() || program.find_first_of(reserved) != std::string_view::npos;
  if (quote) argument += '"';
  for (char c : program) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) argument += '\\';
    argument += c;
  }
  if (quote) argument += '"';
  std::string value;
  for (char c : argument) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      case '%': value += "%%"; break;
      default: value += c;
    }
  }
  return value;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Writes `text` to a new file beside `path` and renames it over `path`.
std::optional<std::string> writeAtomically(const std::filesystem::path& path, const std::string& text) {
  std::string temporary = path.string() + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return causeOf(errno);
  int error = 0;
  std::string_view rest = text;
  while (!rest.empty() && error == 0) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0) {
      if (errno != EINTR) error = errno;
    } else {
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  if (error == 0 && ::fchmod(fd, 0644) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return causeOf(error);
  }
  return std::nullopt;
}

}  // namespace

LaunchAtLogin::LaunchAtLogin(std::filesystem::path autostartDirectory, std::string program)
    : directory_(std::move(autostartDirectory)),
      entryPath_(directory_ / std::string(fileName)),
      program_(std::move(program)) {}

LaunchAtLogin::LaunchAtLogin() : LaunchAtLogin(defaultDirectory(), [] {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("pulsebay") : self.string();
}()) {}

std::filesystem::path LaunchAtLogin::defaultDirectory() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
    return std::filesystem::path(config) / "autostart";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "") / ".config" / "autostart";
}

bool LaunchAtLogin::isEnabled() const {
  std::ifstream in(entryPath_, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  return !isHidden(text.str());
}

std::optional<std::string> LaunchAtLogin::setEnabled(bool on) {
  if (!on) {
    if (::unlink(entryPath_.c_str()) != 0 && errno != ENOENT) return causeOf(errno);
    return std::nullopt;
  }
  std::error_code error;
  std::filesystem::create_directories(directory_, error);
  if (error) return error.message();
  return writeAtomically(entryPath_, entryText(program_));
}

std::string LaunchAtLogin::entryText(std::string_view program) {
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Pulsebay\n"
      "Comment=Watches the path from this computer to the internet\n"
      "Icon=org.pulsebay.Pulsebay\n"
      "Exec=";
  text += execArgument(program);
  text += "\nTerminal=false\n";
  return text;
}

bool LaunchAtLogin::isHidden(std::string_view entry) {
  bool inMainGroup = false;
  while (!entry.empty()) {
    const auto end = entry.find('\n');
    const std::string_view line = trimmed(entry.substr(0, end));
    entry = end == std::string_view::npos ? std::string_view() : entry.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    const auto equals = line.find('=');
    if (!inMainGroup || equals == std::string_view::npos) continue;
    if (trimmed(line.substr(0, equals)) == "Hidden" && trimmed(line.substr(equals + 1)) == "true") return true;
  }
  return false;
}

}  // namespace pulsebay::app
