/*
 * Looks at the name lookup files one by one and stops at the first that would hold up a lookup,
 * returning a sentence for the user. Each file is opened, measured through its descriptor and
 * closed, without reading its contents.
 */
#include "platform/name_lookup_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include <fmt/format.h>

#include "platform/bounded_file.hpp"

namespace pulsebay::NameLookupFiles {

const std::vector<File>& systemFiles() {
  static const std::vector<File> files{{"/etc/resolv.conf", BoundedFile::defaultCap},
                                       {"/etc/nsswitch.conf", BoundedFile::defaultCap},
                                       {"/etc/hosts", std::size_t{64} << 20},
                                       {"/etc/host.conf", BoundedFile::defaultCap},
                                       {"/etc/gai.conf", BoundedFile::defaultCap}};
  return files;
}

std::optional<std::string> problem(const std::vector<File>& files) {
  for (const auto& file : files) {
    BoundedFile::Failure failure;
    const int fd = BoundedFile::openRegular(file.path, failure);
    if (fd < 0) {
      // A missing file is what the C library expects of most of these; one it can't read it passes over.
      if (failure.fault != BoundedFile::Fault::notRegular) continue;
      return failure.sentence + ", so no name can be looked up";
    }
    struct stat status {};
    // Measured on the open descriptor, so the size is that of the very file openRegular accepted.
    // A file of exactly cap bytes passes.
    const bool tooLarge = ::fstat(fd, &status) == 0 && static_cast<std::uintmax_t>(status.st_size) > file.cap;
    ::close(fd);
    if (tooLarge) {
      // The shift turns bytes into MiB: 67108864 >> 20 prints as 64.
      return fmt::format("{} is larger than {} MiB, so no name can be looked up", file.path.string(), file.cap >> 20);
    }
  }
  return std::nullopt;
}

}  // namespace pulsebay::NameLookupFiles
