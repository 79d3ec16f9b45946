/*
 * Turns launch at login on by writing a desktop entry and off by deleting it. `setEnabled` leaves
 * the file work to `change` and passes the outcome to the problem lines as well as to the caller.
 * `isEnabled` reads the file anew on each call, so changes made outside the program count too.
 */
#include "controllers/launch_at_login.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/bounded_file.hpp"
#include "platform/problem_lines.hpp"

namespace pulsebay::app {

namespace {

std::string causeOf(int error) { return std::generic_category().message(error); }

// One argument of the Exec key: quoted when it holds a reserved character, with the quoting's own
// escapes, then the escapes every string value takes ("%" is the field-code marker).
std::string execArgument(std::string_view program) {
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string argument;
  // An empty program is quoted as well, so the key still holds an argument.
  const bool quote = program.empty() || program.find_first_of(reserved) != std::string_view::npos;
  if (quote) argument += '"';
  for (char c : program) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) argument += '\\';
    argument += c;
  }
  if (quote) argument += '"';
  // The second pass works on the quoted text, so a backslash added above is doubled here: `/opt/my
  // $app` first becomes `"/opt/my \$app"`, then `"/opt/my \\$app"`.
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
  // Dropping "\r" lets files with CRLF line ends read the same.
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

LaunchAtLogin::LaunchAtLogin(std::filesystem::path autostartDirectory, std::string program)
    : directory_(std::move(autostartDirectory)),
      entryPath_(directory_ / std::string(fileName)),
      program_(std::move(program)) {}

LaunchAtLogin::LaunchAtLogin() : LaunchAtLogin(defaultDirectory(), [] {
  // The link names the running executable; if it can't be read, the bare name is left to be found
  // on PATH.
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
  const auto text = BoundedFile::readOrNone(entryPath_);
  // An entry that can't be read counts as off, like one that doesn't exist.
  return text && !isHidden(*text);
}

std::optional<std::string> LaunchAtLogin::setEnabled(bool on) {
  std::optional<std::string> cause = change(on);
  if (cause) {
    ProblemLines::missing(ProblemLines::Facility::autostartEntry,
                          "Couldn't turn launch at login " + std::string(on ? "on" : "off") + " (" +
                              entryPath_.string() + "): " + *cause);
  } else {
    ProblemLines::present(ProblemLines::Facility::autostartEntry);
  }
  return cause;
}

std::optional<std::string> LaunchAtLogin::change(bool on) const {
  if (!on) {
    // An entry that is already gone is the wanted result, so `ENOENT` is a success.
    if (::unlink(entryPath_.c_str()) != 0 && errno != ENOENT) return causeOf(errno);
    return std::nullopt;
  }
  std::error_code error;
  std::filesystem::create_directories(directory_, error);
  if (error) return error.message();
  return AtomicFile::write(entryPath_, entryText(program_), 0644);
}

std::string LaunchAtLogin::entryText(std::string_view program) {
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Pulsebay\n"
      "Comment=Watches the path from this computer to the internet\n"
      "Icon=org.pulsebay.Pulsebay\n"
      "Exec=";
  // Line breaks in the program come back escaped, so it can't end the Exec line early and add keys
  // of its own.
  text += execArgument(program);
  text += "\nTerminal=false\n";
  return text;
}

bool LaunchAtLogin::isHidden(std::string_view entry) {
  // Keys count only inside the main group; `Hidden=true` under another heading, such as an
  // action's, is passed over.
  bool inMainGroup = false;
  while (!entry.empty()) {
    const auto end = entry.find('\n');
    const std::string_view line = trimmed(entry.substr(0, end));
    // The last line may have no line break. Without this case `end + 1` would wrap round to 0 and
    // the loop would read the same text forever.
    entry = end == std::string_view::npos ? std::string_view() : entry.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    const auto equals = line.find('=');
    if (!inMainGroup || equals == std::string_view::npos) continue;
    // Spaces around "=" are accepted but case matters: `Hidden = true` matches, `Hidden=True`
    // doesn't. The first match decides, whatever follows.
    if (trimmed(line.substr(0, equals)) == "Hidden" && trimmed(line.substr(equals + 1)) == "true") return true;
  }
  return false;
}

}  // namespace pulsebay::app
