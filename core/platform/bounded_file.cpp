/*
 * Reads a file in two stages: openRegular() opens it and refuses whatever isn't a regular file,
 * then read() collects the bytes up to the cap. Each refusal becomes a Failure whose sentence
 * starts with the path, built by the small helpers at the top. The descriptor belongs to read()
 * from the moment openRegular() returns it, and is closed on every way out.
 */
#include "platform/bounded_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <new>
#include <system_error>

#include <fmt/format.h>

namespace pulsebay::BoundedFile {

namespace {

Failure failure(Fault fault, const std::filesystem::path& file, std::string_view words, int code) {
  return Failure{fault, fmt::format("{} {}", file.string(), words), code};
}

Failure errnoFailure(const std::filesystem::path& file, int error) {
  // ENOTDIR means that a part of the path isn't a folder, so the file can't exist either.
  if (error == ENOENT || error == ENOTDIR) return failure(Fault::missing, file, "does not exist", error);
  if (error == ELOOP) return failure(Fault::unreadable, file, "cannot be read (too many links, or a link loop)", error);
  return failure(Fault::unreadable, file, fmt::format("cannot be read ({})", std::generic_category().message(error)),
                 error);
}

std::string capText(std::size_t cap) {
  constexpr std::size_t kib = 1024;
  // Only whole multiples get the larger unit: 1048576 gives "1 MiB", 1572864 gives "1536 KiB" and
  // 1500 gives "1500 bytes".
  if (cap >= kib * kib && cap % (kib * kib) == 0) return fmt::format("{} MiB", cap / (kib * kib));
  if (cap >= kib && cap % kib == 0) return fmt::format("{} KiB", cap / kib);
  return fmt::format("{} bytes", cap);
}

// Closes on each return and on an exception; -1 stands for a failed open and is left alone.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

int openRegular(const std::filesystem::path& file, Failure& fail) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    fail = errnoFailure(file, errno);
    return -1;
  }
  struct stat status {};
  // Asks about the open descriptor, not the path, so what is checked is what will be read even if
  // the path is replaced meanwhile.
  if (::fstat(fd, &status) != 0) {
    // The failure is built before close(), which could change errno.
    fail = errnoFailure(file, errno);
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(status.st_mode)) {
    fail = S_ISDIR(status.st_mode) ? failure(Fault::notRegular, file, "is a folder, not a file", EISDIR)
                                   : failure(Fault::notRegular, file, "is not a regular file", EINVAL);
    ::close(fd);
    return -1;
  }
  // A regular file never blocks; clearing the flag keeps reads ordinary on every file system.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

Result read(const std::filesystem::path& file, std::size_t cap) {
  Failure fail{};
  const Descriptor descriptor{openRegular(file, fail)};
  if (descriptor.fd < 0) return fail;
  try {
    std::string text;
    struct stat status {};
    // Files in /proc and /sys report no size; those are read until their end like any other.
    if (::fstat(descriptor.fd, &status) == 0 && status.st_size > 0) {
      // A file already known to be too large is refused before any of it is read or memory is
      // reserved for it.
      if (static_cast<std::uintmax_t>(status.st_size) > cap) {
        return failure(Fault::tooLarge, file, fmt::format("is larger than {}", capText(cap)), EFBIG);
      }
      text.reserve(static_cast<std::size_t>(status.st_size));
    }
    std::array<char, 16384> buffer{};
    for (;;) {
      const ssize_t count = ::read(descriptor.fd, buffer.data(), buffer.size());
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return errnoFailure(file, errno);
      if (count == 0) return text;
      // Counted again while reading, since a file can grow or report no size. With a cap of 20000,
      // reads of 16384 and 3616 bytes fit exactly; one more byte is refused.
      if (text.size() + static_cast<std::size_t>(count) > cap) {
        return failure(Fault::tooLarge, file, fmt::format("is larger than {}", capText(cap)), EFBIG);
      }
      text.append(buffer.data(), static_cast<std::size_t>(count));
    }
  } catch (const std::bad_alloc&) {
    // Reserving or appending can run out of memory even below the cap; the caller gets a Failure
    // instead of an exception.
    return failure(Fault::unreadable, file, "cannot be read (out of memory)", ENOMEM);
  }
}

std::optional<std::string> readOrNone(const std::filesystem::path& file, std::size_t cap) {
  auto result = read(file, cap);
  if (auto* text = std::get_if<std::string>(&result)) return std::move(*text);
  return std::nullopt;
}

}  // namespace pulsebay::BoundedFile
