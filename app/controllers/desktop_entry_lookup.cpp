/*
 * Traces a process id to its desktop entry through text files. lookup() reads the process's cgroup
 * file, applicationIDs() turns the innermost application unit into candidate ids, and entry()
 * parses the first matching .desktop file in folder order. Hits and misses are both cached by id
 * for the object's lifetime, so an entry installed or edited after its first lookup isn't noticed.
 * The cache has no lock, so calls on one object must not overlap.
 */
#include "controllers/desktop_entry_lookup.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <QGuiApplication>

#include "model/lines.hpp"
#include "model/plain_text.hpp"
#include "platform/bounded_file.hpp"

namespace pulsebay::app {

namespace {

std::optional<std::string> readSmallFile(const std::filesystem::path& path) { return BoundedFile::readOrNone(path); }

// Gives -1 for anything but a hex digit, so callers test for >= 0 before they calculate; the UUID
// test in idsOfUnit uses it for that answer alone.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Unit names escape characters such as "-" in an id as \xNN.
std::string unescapeUnit(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs four characters, hence i + 3. "\x2d" gives 2 * 16 + 13 = 45, which is "-". A
    // cut or malformed escape falls to the else branch and is copied as it stands.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hexDigit(text[i + 2]) >= 0 &&
        hexDigit(text[i + 3]) >= 0) {
      out += static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A desktop file id is a file name: no path separators, no hidden names.
bool isSafeID(std::string_view id) {
  // Tested after unescaping, because "\x2f" becomes a slash only then. entry() appends the id to a
  // folder path, so a slash would lead out of that folder.
  return !id.empty() && id.front() != '.' && id.find('/') == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

// An empty result means the unit names no application, which sends applicationIDs on to the parent
// unit.
std::vector<std::string> idsOfUnit(std::string_view unit) {
  std::vector<std::string> ids;
  const auto add = [&](std::string_view raw) {
    auto id = unescapeUnit(raw);
    if (isSafeID(id)) ids.push_back(std::move(id));
  };
  if (unit.starts_with("snap.") && unit.ends_with(".scope")) {
    // snap.<snap>.<app>-<uuid>.scope: the snap's entries are named <snap>_<app>.
    auto rest = unit.substr(5, unit.size() - 5 - 6);
    const auto dot = rest.find('.');
    // The suffix is a UUID (with dashes of its own) or a plain number.
    const bool uuid = rest.size() > 37 && rest[rest.size() - 37] == '-' &&
                      std::all_of(rest.end() - 36, rest.end(), [](char c) { return c == '-' || hexDigit(c) >= 0; });
    // A UUID has dashes of its own, so the split is counted from the end: 36 characters and the
    // dash before them make 37. A plain number is split at the last dash.
    const auto dash = uuid ? rest.size() - 37 : rest.rfind('-');
    // A dash before the dot belongs to the snap's name, so there is no suffix to cut off. Leaving
    // here also keeps dash - dot - 1 below from wrapping around.
    if (dot == std::string_view::npos || dash == std::string_view::npos || dash < dot) return ids;
    // For "snap.foo.bar-12.scope", rest is "foo.bar-12", dot is 3 and dash is 7, which gives
    // "foo_bar".
    add(std::string(rest.substr(0, dot)) + "_" + std::string(rest.substr(dot + 1, dash - dot - 1)));
    return ids;
  }
  if (!unit.starts_with("app-")) return ids;
  std::string_view name;
  if (unit.ends_with(".scope")) {
    // 4 and 6 are the lengths of "app-" and ".scope"; "app-gnome-foo-12.scope" leaves
    // "gnome-foo-12", and then "gnome-foo" without the random part.
    name = unit.substr(4, unit.size() - 4 - 6);
    const auto dash = name.rfind('-');  // the random part
    if (dash == std::string_view::npos) return ids;
    name = name.substr(0, dash);
  } else if (unit.ends_with(".service")) {
    name = unit.substr(4, unit.size() - 4 - 8);
    // Without an "@", find() gives npos and the whole name is kept.
    name = name.substr(0, name.find('@'));
  } else {
    return ids;
  }
  if (name.empty()) return ids;
  // The whole name goes first, as it may be an id without a launcher: "gnome-foo" gives
  // "gnome-foo", then "foo". The split works on the still escaped text, so a dash written as
  // "\x2d" doesn't count as a separator.
  add(name);
  // app-<launcher>-<id>: the launcher's name has no "-" of its own.
  const auto dash = name.find('-');
  if (dash != std::string_view::npos && dash + 1 < name.size()) add(name.substr(dash + 1));
  return ids;
}

std::string unescapeValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      // An unknown escape yields the character itself, so a doubled backslash becomes one. A lone
      // backslash at the end of the value is kept by the else branch.
      out += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    } else {
      out += value[i];
    }
  }
  return out;
}

// The result is a view into the caller's text and is valid only as long as that text is.
std::string_view trimmedBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

DesktopEntryLookup::DesktopEntryLookup(std::filesystem::path procRoot,
                                       std::vector<std::filesystem::path> applicationFolders, std::string language)
    : procRoot_(std::move(procRoot)), folders_(std::move(applicationFolders)), language_(std::move(language)) {}

std::vector<std::string> DesktopEntryLookup::applicationIDs(std::string_view cgroupText) {
  for (const auto line : lines(cgroupText)) {
    // "<hierarchy>:<controllers>:<path>"; the unified hierarchy (0::) or systemd's own on v1.
    const auto first = line.find(':');
    const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    // In "0::/user.slice/app-foo-12.scope" the colons are at 1 and 2, so the controllers are empty
    // and the line is used.
    const auto controllers = line.substr(first + 1, second - first - 1);
    if (!controllers.empty() && controllers != "name=systemd") continue;
    auto path = line.substr(second + 1);
    // The innermost unit wins: walk the path from its end.
    while (!path.empty()) {
      const auto slash = path.rfind('/');
      const auto component = slash == std::string_view::npos ? path : path.substr(slash + 1);
      auto ids = idsOfUnit(component);
      // The first unit that gives ids ends the search, even if no .desktop file exists for them. A
      // process in ".../app-foo-12.scope/sub" gets nothing from "sub" and then "foo" from its
      // parent.
      if (!ids.empty()) return ids;
      if (slash == std::string_view::npos) break;
      path = path.substr(0, slash);
    }
  }
  return {};
}

std::optional<DesktopEntry> DesktopEntryLookup::parseDesktopFile(std::string_view text, std::string_view language) {
  std::vector<std::string> nameKeys;
  if (!language.empty()) {
    // Most specific key first: "de_DE" gives Name[de_DE], Name[de], Name.
    nameKeys.push_back("Name[" + std::string(language) + "]");
    const auto underscore = language.find('_');
    if (underscore != std::string_view::npos) nameKeys.push_back("Name[" + std::string(language.substr(0, underscore)) + "]");
  }
  nameKeys.push_back("Name");
  std::map<std::string, std::string> values;
  bool inEntry = false;
  for (const auto raw : lines(text)) {
    const auto line = trimmedBlanks(raw);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Other groups, such as desktop actions, have Name and Icon keys of their own, which must
      // not replace the entry's.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string key(trimmedBlanks(line.substr(0, equals)));
    // try_emplace keeps the first value when a key is repeated.
    values.try_emplace(key, unescapeValue(trimmedBlanks(line.substr(equals + 1))));
  }
  DesktopEntry entry;
  for (const auto& key : nameKeys) {
    const auto found = values.find(key);
    // An empty translation counts as missing, so the next key gets its turn.
    if (found != values.end() && !found->second.empty()) {
      entry.name = plainText(found->second);
      break;
    }
  }
  // Tested on the cleaned name, so a name that plainText() leaves empty also makes the entry
  // absent.
  if (entry.name.empty()) return std::nullopt;
  if (const auto icon = values.find("Icon"); icon != values.end()) entry.icon = icon->second;
  return entry;
}

// The order is the precedence: entry() stops at the first folder that has the file, so the user's
// own folder must stay ahead of the system's.
std::vector<std::filesystem::path> DesktopEntryLookup::standardApplicationFolders() {
  std::vector<std::filesystem::path> folders;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_DATA_HOME is treated as unset and falls back to the home folder.
  if (dataHome != nullptr && std::filesystem::path(dataHome).is_absolute()) {
    folders.emplace_back(std::filesystem::path(dataHome) / "applications");
  } else if (home != nullptr && std::filesystem::path(home).is_absolute()) {
    folders.emplace_back(std::filesystem::path(home) / ".local/share/applications");
  }
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  // An empty variable gets the default just like an unset one.
  std::string_view rest = dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share:/usr/share";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::filesystem::path folder(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // Drops relative parts as well as the empty ones that "::" leaves.
    if (folder.is_absolute()) folders.push_back(folder / "applications");
  }
  folders.emplace_back("/var/lib/snapd/desktop/applications");
  return folders;
}

std::string DesktopEntryLookup::userLanguage() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // The first variable with a value decides: LC_ALL=C gives no language even when LANG names
    // one.
    if (value == nullptr || *value == '\0') continue;
    std::string_view language(value);
    // "de_DE.UTF-8" becomes "de_DE"; without either character the value stays whole.
    language = language.substr(0, language.find_first_of(".@"));
    if (language == "C" || language == "POSIX") return {};
    return std::string(language);
  }
  return {};
}

QIcon DesktopEntryLookup::icon(const std::string& name) {
  // Theme icons need a QGuiApplication. The cast gives null both for a plain QCoreApplication and
  // for no application object.
  if (name.empty() || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return {};
  const auto text = QString::fromStdString(name);
  if (std::filesystem::path(name).is_absolute()) return QIcon(text);
  return QIcon::fromTheme(text);
}

std::optional<DesktopEntry> DesktopEntryLookup::entry(const std::string& id) {
  if (const auto cached = cache_.find(id); cached != cache_.end()) return cached->second;
  std::optional<DesktopEntry> found;
  for (const auto& folder : folders_) {
    if (const auto text = readSmallFile(folder / (id + ".desktop"))) {
      // The first file that can be read decides, even when it parses to nothing; later folders are
      // not tried.
      found = parseDesktopFile(*text, language_);
      break;
    }
  }
  // A miss is stored too, so an id without an entry doesn't search the folders again.
  cache_.emplace(id, found);
  return found;
}

std::optional<DesktopEntry> DesktopEntryLookup::lookup(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  // Read on every call and not cached by pid, since the system may give the same pid to another
  // process later.
  const auto cgroup = readSmallFile(procRoot_ / std::to_string(pid) / "cgroup");
  if (!cgroup) return std::nullopt;
  for (const auto& id : applicationIDs(*cgroup)) {
    if (auto found = entry(id)) return found;
  }
  return std::nullopt;
}

}  // namespace pulsebay::app
