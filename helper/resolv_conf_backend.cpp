#include "helper/resolv_conf_backend.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <variant>

#include "helper/system_configuration_error.hpp"
#include "platform/bounded_file.hpp"

namespace pulsebay::helper {

namespace {

std::string errnoText(int error) { return std::strerror(error); }

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads a whole file (a regular file, at most the usual cap: a resolv.conf is a few lines); throws
// with `step` when it can't.
std::string readFile(const std::filesystem::path& path, const std::string& step) {
  auto result = BoundedFile::read(path);
  if (auto* failure = std::get_if<BoundedFile::Failure>(&result)) throw SystemConfigurationError(step, failure->sentence);
  return std::move(std::get<std::string>(result));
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

constexpr std::string_view savedHeader = "# Saved by pulsebay-helper before it changed the name servers; it wrote SHA-256 ";
constexpr std::size_t digestLength = 64;

// The saved copy, read: the original and the digest of what we wrote (empty when the comment line
// is not ours, so that nothing matches it).
struct SavedCopy {
  std::string original;
  std::string writtenDigest;
};

SavedCopy parseSaved(std::string_view text) {
  const auto end = text.find('\n');
  if (end == std::string_view::npos || !text.starts_with(savedHeader) || end != savedHeader.size() + digestLength) {
    return {std::string(text), {}};
  }
  const auto digest = text.substr(savedHeader.size(), digestLength);
  if (digest.find_first_not_of("0123456789abcdef") != std::string_view::npos) return {std::string(text), {}};
  return {std::string(text.substr(end + 1)), std::string(digest)};
}

// The file's text, or nothing when it doesn't exist.
std::optional<std::string> readIfPresent(const std::filesystem::path& path, const std::string& step) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return std::nullopt;
  return readFile(path, step);
}

}  // namespace

std::string ResolvConfBackend::digest(std::string_view text) {
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), bytes, &size, EVP_sha256(), nullptr) != 1) {
    throw SystemConfigurationError("Computing the SHA-256 of resolv.conf", "the crypto library refused");
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string result;
  for (unsigned int i = 0; i < size; ++i) {
    result.push_back(hex[bytes[i] >> 4]);
    result.push_back(hex[bytes[i] & 0xF]);
  }
  return result;
}

std::string ResolvConfBackend::savedText(std::string_view original, std::string_view written) {
  std::string text(savedHeader);
  text.append(digest(written)).push_back('\n');
  text.append(original);
  return text;
}

void ResolvConfBackend::journalNote(const std::string& line) { ::sd_journal_print(LOG_NOTICE, "%s", line.c_str()); }

std::vector<NetworkServiceInfo> ResolvConfBackend::services() {
  return {NetworkServiceInfo{serviceID, paths_.file.string(), true, "File", std::nullopt}};
}

void ResolvConfBackend::revert(const std::string& name) {
  const std::string readStep = "Reading DNS settings for " + name;
  const auto savedBytes = readIfPresent(paths_.saved, readStep);
  if (!savedBytes) return;  // never changed here: already the system's own
  const SavedCopy saved = parseSaved(*savedBytes);
  std::error_code error;
  const bool link = std::filesystem::is_symlink(paths_.file, error);
  const auto current = link ? std::nullopt : readIfPresent(paths_.file, readStep);
  if (current && digest(*current) == saved.writtenDigest) {
    replaceAtomically(paths_.file, saved.original, "Writing DNS settings for " + name);
  } else {
    // Another program wrote the file since: it is newer than the copy, which would only mislead.
    note_(name + " was changed by another program after the DNS switch; left as it is, and the copy saved before " +
          "the switch (" + paths_.saved.string() + ") removed");
  }
  std::filesystem::remove(paths_.saved, error);
}

void ResolvConfBackend::setDNS(const std::optional<std::vector<std::string>>& servers,
                               const std::vector<std::string>& ids) {
  if (std::find(ids.begin(), ids.end(), serviceID) == ids.end()) return;
  const std::string name = paths_.file.string();
  if (!servers) {
    revert(name);
    return;
  }
  const std::string readStep = "Reading DNS settings for " + name;
  const std::string writeStep = "Writing DNS settings for " + name;

  std::error_code error;
  if (std::filesystem::is_symlink(paths_.file, error)) {
    const auto target = std::filesystem::read_symlink(paths_.file, error);
    throw SystemConfigurationError(writeStep, "it links to " + target.string() + ", which another program manages");
  }
  const std::string current = readFile(paths_.file, readStep);
  const auto savedBytes = readIfPresent(paths_.saved, readStep);
  // The way back is the file as it was before our first change, unless another program has written
  // the file since: then the way back is its file.
  std::optional<SavedCopy> saved;
  if (savedBytes) saved = parseSaved(*savedBytes);
  const bool ours = saved && digest(current) == saved->writtenDigest;
  const std::string written = withNameservers(current, *servers);

  replaceAtomically(paths_.saved, savedText(ours ? saved->original : current, written), writeStep);
  try {
    replaceAtomically(paths_.file, written, writeStep);
  } catch (const SystemConfigurationError&) {
    // The file is unchanged: the copy goes back to what it said before (none when it was stale or
    // absent, which would only mislead a later revert).
    if (ours) {
      try {
        replaceAtomically(paths_.saved, *savedBytes, writeStep);
      } catch (const SystemConfigurationError&) {
        std::filesystem::remove(paths_.saved, error);
      }
    } else {
      std::filesystem::remove(paths_.saved, error);
    }
    throw;
  }
}

}  // namespace pulsebay::helper
