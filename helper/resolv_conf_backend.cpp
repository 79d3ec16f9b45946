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

// Replaces `path` with `text` in one step: readers see the old file or the new one, never a part.
void replaceAtomically(const std::filesystem::path& path, const std::string& text, const std::string& step) {
  std::string pattern = (path.parent_path() / (path.filename().string() + ".XXXXXX")).string();
  Descriptor temporary{::mkstemp(pattern.data())};
  if (temporary.fd < 0) throw SystemConfigurationError(step, errnoText(errno));
  const auto fail = [&](int error) {
    ::unlink(pattern.c_str());
    throw SystemConfigurationError(step, errnoText(error));
  };
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = ::write(temporary.fd, text.data() + written, text.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    written += static_cast<std::size_t>(count);
  }
  if (::fchmod(temporary.fd, 0644) != 0 || ::fsync(temporary.fd) != 0) fail(errno);
  if (::rename(pattern.c_str(), path.c_str()) != 0) fail(errno);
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
    replaceAtomically(paths_.file, original, writeStep);
    std::filesystem::remove(paths_.saved, error);
    return;
  }

  const std::string current = readFile(paths_.file, "Reading DNS settings for " + name);
  if (!haveSaved) replaceAtomically(paths_.saved, current, writeStep);
  replaceAtomically(paths_.file, withNameservers(current, *servers), writeStep);
}

}  // namespace pulsebay::helper
