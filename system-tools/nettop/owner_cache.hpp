#pragma once
// Which process held which socket at the last sample, kept between samples in a small file of the
// user's runtime folder ($XDG_RUNTIME_DIR/pulsebay/nettop-owners), so that a sample reads the
// descriptors only of processes that may hold a socket it has not seen: the owners it knows (still
// the same processes: same pid and start time) keep their sockets, and only new sockets send it
// looking, first at those owners and at processes started since, then at the rest. Every process is
// read again at least every `rescanAfter`, so a socket that moved to another process is attributed
// right again within that time. Without a runtime folder, or with a file it can't read, every
// sample reads every process.
// The file also keeps what each owner's sockets had counted then, and what its connections closed
// since it was first seen had counted: a process's row counts both, so its totals never fall when it
// replaces a connection between two samples (what a connection moved after the last sample that saw
// it open is not known).

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pulsebay::nettop {

struct OwnerCache {
  static constexpr std::int64_t rescanAfter = 30;  // seconds

  struct Bytes {
    std::uint64_t in = 0;
    std::uint64_t out = 0;
    bool operator==(const Bytes&) const = default;
  };
  struct Owner {
    pid_t pid = 0;
    std::uint64_t start = 0;    // start time in clock ticks since boot (/proc/<pid>/stat)
    std::vector<ino_t> sockets;
    std::vector<Bytes> counts;  // each socket's counts at that sample; none written as zero
    Bytes closed;               // its connections closed since, at their last counts
    bool operator==(const Owner&) const = default;
  };
  std::int64_t scannedAt = 0;   // seconds since boot of the last reading of every process
  std::vector<pid_t> seen;      // the processes there were then, and since
  std::vector<ino_t> unowned;   // sockets no readable process held at that reading
  std::vector<Owner> owners;    // in ascending pid order
  bool operator==(const OwnerCache&) const = default;

  // The file's text; parse gives absent for anything but a text that text() wrote.
  std::string text() const;
  static std::optional<OwnerCache> parse(std::string_view text);

  // The file in the user's runtime folder; absent without one.
  static std::optional<std::string> path();
  static std::optional<OwnerCache> load(const std::string& path);
  // Replaces the file at once (written beside it, then renamed); false when it can't.
  bool save(const std::string& path) const;
};

// A process's start time from its /proc/<pid>/stat text; absent when the text is not one.
std::optional<std::uint64_t> startTimeFromStat(std::string_view stat);
std::optional<std::uint64_t> readStartTime(pid_t pid);
// Seconds since boot (CLOCK_BOOTTIME), the same for every process.
std::int64_t secondsSinceBoot();

}  // namespace pulsebay::nettop
