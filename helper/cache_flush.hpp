#pragma once
// The system's DNS caches: systemd-resolved's, flushed over D-Bus, and nscd's hosts cache, cleared
// with "nscd -i hosts" while nscd runs. No cache at all is a success.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace pulsebay::helper {

struct CacheFlush {
  // Whether systemd-resolved runs, and its flush (throws SystemConfigurationError); either may be empty.
  std::function<bool()> resolvedRuns;
  std::function<void()> flushResolved;
  std::string nscdPath = "/usr/sbin/nscd";
  // nscd runs when its socket answers.
  std::filesystem::path nscdSocket = "/run/nscd/socket";
  std::chrono::milliseconds timeLimit = std::chrono::seconds(10);

  // Throws SystemConfigurationError: the step names the flush that failed (for nscd its command
  // line; only an exit with status 0 is a success).
  void operator()() const;

  // The system's: resolved over the system bus.
  static CacheFlush system();
};

}  // namespace pulsebay::helper
