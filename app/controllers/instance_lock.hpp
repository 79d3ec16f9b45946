#pragma once
// One Pulsebay per user also without a session bus: the running one holds an exclusive lock on a
// file in the user's runtime folder ($XDG_RUNTIME_DIR, private to the user), which the kernel
// releases when the process ends, however it ends.

#include <filesystem>
#include <optional>

namespace pulsebay::app {

class InstanceLock {
 public:
  // The lock file in $XDG_RUNTIME_DIR; none when the variable is unset or not an absolute path.
  static std::optional<std::filesystem::path> defaultPath();

  // The line said on standard error by a start that finds the lock taken.
  static constexpr const char* alreadyRunningLine = "pulsebay: Pulsebay already runs for this user; this start ends.\n";

  explicit InstanceLock(std::filesystem::path path);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  enum class Result { acquired, heldElsewhere, unavailable };
  // Takes the lock without waiting. `unavailable`: the file could not be opened (the start then
  // runs unchecked rather than not at all).
  Result acquire();

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace pulsebay::app
