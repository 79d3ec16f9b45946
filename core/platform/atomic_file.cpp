/*
 * Builds the new content in a temporary file in the target's own folder, then renames it over the
 * target. Leftovers are cleared first, and the test that picks them relies on the same marker and
 * random length that the temporary name is built from, so the two must change together. Once the
 * temporary file exists, one errno value carries the first failure through the remaining steps,
 * and a set value skips all of them but the close.
 */
#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <system_error>

namespace pulsebay::AtomicFile {

namespace {

constexpr std::string_view marker = ".pulsebay-";
constexpr std::size_t randomLength = 6;  // mkostemp's XXXXXX

std::string causeOf(int error) { return std::generic_category().message(error); }

// Temporary files of ours beside `file`, left by a writer that was killed: regular files only.
void removeStale(const std::filesystem::path& file) {
  // A folder that can't be listed just ends the loop: clearing leftovers never makes a write fail.
  std::error_code error;
  const std::string fileName = file.filename().string();
  for (std::filesystem::directory_iterator it(file.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    if (!isTemporaryName(it->path().filename().string(), fileName)) continue;
    std::error_code ignored;
    // symlink_status looks at the entry itself, so a link with a matching name is left alone.
    if (it->symlink_status(ignored).type() == std::filesystem::file_type::regular) {
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

}  // namespace

bool isTemporaryName(std::string_view name, std::string_view fileName) {
  // For "settings.json" this is 13 + 10 + 6 = 29 characters. Checking the length first also keeps
  // both substr calls in range.
  if (name.size() != fileName.size() + marker.size() + randomLength) return false;
  if (!name.starts_with(fileName) || name.substr(fileName.size(), marker.size()) != marker) return false;
  const std::string_view random = name.substr(fileName.size() + marker.size());
  return std::all_of(random.begin(), random.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

std::optional<std::string> write(const std::filesystem::path& file, std::string_view text, mode_t mode) {
  removeStale(file);
  // mkostemp overwrites the six X's in place, so afterwards this string holds the real name for
  // rename and unlink.
  std::string temporary = file.string() + std::string(marker) + std::string(randomLength, 'X');
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return causeOf(errno);
  int error = 0;
  while (!text.empty() && error == 0) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno != EINTR) error = errno;
    } else {
      // A write may take only part of the text; the loop goes on with the rest. After EINTR
      // nothing is removed and the same bytes are tried again.
      text.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  // Set before the rename, so the file never appears under its final name with mkostemp's private
  // permissions.
  if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return causeOf(error);
  }
  // The rename itself reaches the disk with the folder.
  const int folder = ::open(file.parent_path().empty() ? "." : file.parent_path().c_str(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // By now the new file is in place, so a folder that can't be opened or synced isn't reported as
  // a failure.
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return std::nullopt;
}

}  // namespace pulsebay::AtomicFile
