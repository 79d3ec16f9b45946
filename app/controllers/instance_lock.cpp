/*
 * Opens the lock file and takes a non-blocking `flock` on it, which lasts as long as `fd_` stays
 * open. Nothing is written to the file, and it is left in place afterwards.
 */
#include "controllers/instance_lock.hpp"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pulsebay::app {

std::optional<std::filesystem::path> InstanceLock::defaultPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
  return std::filesystem::path(runtime) / "pulsebay.lock";
}

InstanceLock::InstanceLock(std::filesystem::path path) : path_(std::move(path)) {}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

InstanceLock::Result InstanceLock::acquire() {
  // `flock` belongs to the open file, so opening it a second time here would collide with our own
  // lock and give `heldElsewhere`.
  if (fd_ >= 0) return Result::acquired;
  // Never through a link, never blocking on a special file put there.
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return Result::unavailable;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first because `close` may change `errno`.
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Result::heldElsewhere : Result::unavailable;
  }
  fd_ = fd;
  return Result::acquired;
}

}  // namespace pulsebay::app
