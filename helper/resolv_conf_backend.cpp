#include "helper/resolv_conf_backend.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "helper/system_configuration_error.hpp"

namespace pulsebay::helper {

namespace {

std::string errnoText(int error) { return std::strerror(error); }

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads a whole file; throws with `step` when it can't.
std::string readFile(const std::filesystem::path& path, const std::string& step) {
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) throw SystemConfigurationError(step, errnoText(errno));
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(file.fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw SystemConfigurationError(step, errnoText(errno));
    }
    if (count == 0) return text;
    text.append(buffer, static_cast<std::size_t>(count));
  }
}

void writeAll(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw errno;
    }
    written += static_cast<std::size_t>(count);
  }
}

// Writes the whole text into the file itself, for a file that can't be replaced (something is
// mounted on it): readers may see it part-written for a moment, but it ends whole and synced.
void writeInPlace(const std::filesystem::path& path, const std::string& text, const std::string& step) {
  Descriptor file{::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (file.fd < 0) throw SystemConfigurationError(step, errnoText(errno));
  try {
    writeAll(file.fd, text);
  } catch (int error) {
    throw SystemConfigurationError(step, errnoText(error));
  }
  if (::ftruncate(file.fd, static_cast<off_t>(text.size())) != 0 || ::fsync(file.fd) != 0) {
    throw SystemConfigurationError(step, errnoText(errno));
  }
}

// Replaces `path` with `text` in one step: readers see the old file or the new one, never a part.
// Where the file can't be renamed over (a mount point), it is written in place instead.
void replaceAtomically(const std::filesystem::path& path, const std::string& text, const std::string& step) {
  std::string pattern = (path.parent_path() / (path.filename().string() + ".XXXXXX")).string();
  Descriptor temporary{::mkstemp(pattern.data())};
  if (temporary.fd < 0) throw SystemConfigurationError(step, errnoText(errno));
  const auto fail = [&](int error) {
    ::unlink(pattern.c_str());
    throw SystemConfigurationError(step, errnoText(error));
  };
  try {
    writeAll(temporary.fd, text);
  } catch (int error) {
    fail(error);
  }
  if (::fchmod(temporary.fd, 0644) != 0 || ::fsync(temporary.fd) != 0) fail(errno);
  if (::rename(pattern.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(pattern.c_str());
    if (error != EBUSY && error != EXDEV) throw SystemConfigurationError(step, errnoText(error));
    writeInPlace(path, text, step);
    return;
  }
  Descriptor directory{::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (directory.fd >= 0) ::fsync(directory.fd);
}

bool isNameserverLine(std::string_view line) {
  const auto start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  line.remove_prefix(start);
  return line.starts_with("nameserver") && (line.size() == 10 || line[10] == ' ' || line[10] == '\t');
}

}  // namespace

std::string ResolvConfBackend::withNameservers(std::string_view text, const std::vector<std::string>& servers) {
  std::string result;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (isNameserverLine(line)) continue;
    result.append(line);
    result.push_back('\n');
  }
  for (const auto& server : servers) result.append("nameserver ").append(server).push_back('\n');
  return result;
}

namespace {

// The addresses of a text's "nameserver" lines, in order.
std::vector<std::string> nameserverEntries(std::string_view text) {
  std::vector<std::string> servers;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!isNameserverLine(line)) continue;
    line.remove_prefix(line.find("nameserver") + 10);
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
      servers.emplace_back();
      continue;
    }
    line.remove_prefix(start);
    servers.emplace_back(line.substr(0, line.find_first_of(" \t")));
  }
  return servers;
}

}  // namespace

bool ResolvConfBackend::isOurs(std::string_view current, std::string_view original) {
  return withNameservers(original, nameserverEntries(current)) == current;
}

std::vector<NetworkServiceInfo> ResolvConfBackend::services() {
  return {NetworkServiceInfo{serviceID, paths_.file.string(), true, "File", std::nullopt}};
}

void ResolvConfBackend::setDNS(const std::optional<std::vector<std::string>>& servers,
                               const std::vector<std::string>& ids) {
  if (std::find(ids.begin(), ids.end(), serviceID) == ids.end()) return;
  const std::string name = paths_.file.string();
  const std::string writeStep = "Writing DNS settings for " + name;

  std::error_code error;
  if (std::filesystem::is_symlink(paths_.file, error)) {
    const auto target = std::filesystem::read_symlink(paths_.file, error);
    throw SystemConfigurationError(writeStep, "it links to " + target.string() + ", which another program manages");
  }
  const bool haveSaved = std::filesystem::exists(paths_.saved, error);

  if (!servers) {
    if (!haveSaved) return;  // never changed here: already the system's own
    const std::string original = readFile(paths_.saved, "Reading DNS settings for " + name);
    const std::string current = readFile(paths_.file, "Reading DNS settings for " + name);
    // Put back only over our own file: one another program wrote since is newer than the copy.
    if (isOurs(current, original)) replaceAtomically(paths_.file, original, writeStep);
    std::filesystem::remove(paths_.saved, error);
    return;
  }

  const std::string current = readFile(paths_.file, "Reading DNS settings for " + name);
  if (haveSaved) {
    replaceAtomically(paths_.file, withNameservers(current, *servers), writeStep);
    return;
  }
  replaceAtomically(paths_.saved, current, writeStep);
  try {
    replaceAtomically(paths_.file, withNameservers(current, *servers), writeStep);
  } catch (const SystemConfigurationError&) {
    // Nothing changed: the copy of an unchanged file would only mislead a later revert.
    std::filesystem::remove(paths_.saved, error);
    throw;
  }
}

}  // namespace pulsebay::helper
