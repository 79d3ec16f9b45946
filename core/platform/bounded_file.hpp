#pragma once
// The one way files from the user's or the system's folders are read: only a regular file (a link
// is followed to one), opened without blocking so that a FIFO or a device can't hold the caller,
// and never more than a cap, so a huge file costs no more memory than the cap.
// A failure is one sentence naming the file, e.g. "/home/a/.config/pulsebay/settings.json is not a
// regular file".

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace pulsebay::BoundedFile {

// The cap for settings, endpoints, os-release, desktop and autostart entries.
inline constexpr std::size_t defaultCap = std::size_t{1} << 20;

enum class Fault {
  missing,    // no such file (or a folder on the way is missing)
  notRegular, // a FIFO, a device, a socket, a folder
  tooLarge,   // more than the cap
  unreadable  // permission, a link loop, an input/output error
};

struct Failure {
  Fault fault;
  std::string sentence;  // one line naming the file
  int code = 0;          // the errno it stands for (EISDIR, EINVAL for another kind of file, EFBIG)
};

using Result = std::variant<std::string, Failure>;

// The whole file, at most `cap` bytes.
Result read(const std::filesystem::path& file, std::size_t cap = defaultCap);

// The text, or absent for any failure (a caller for whom a missing or faulty file means "none").
std::optional<std::string> readOrNone(const std::filesystem::path& file, std::size_t cap = defaultCap);

// A descriptor (O_RDONLY | O_CLOEXEC | O_NONBLOCK, blocking again once checked) of a regular file,
// for readers that stream a file larger than any cap; -1 and `failure` set otherwise. The caller
// closes it.
int openRegular(const std::filesystem::path& file, Failure& failure);

}  // namespace pulsebay::BoundedFile
