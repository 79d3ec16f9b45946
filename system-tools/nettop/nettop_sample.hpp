#pragma once
// One sample in the comma-separated format of NettopParser: the header, then a row per process
// holding TCP sockets (bytes summed over them, zero rows included), each optionally followed by a
// row per connection. A socket shared by several processes counts once, for the lowest pid. With
// the owner file (the whole table, not -p), a process's row also counts its connections closed
// since it was first seen, at their last counts, and stays while the process lives: its totals
// never fall when it replaces a connection.

#include <sys/types.h>

#include <optional>
#include <string>

namespace pulsebay::nettop {

struct SampleOptions {
  std::optional<pid_t> pid;  // only this process (its row is written even without sockets)
  bool connections = true;   // write the connection rows
};

// Absent when the kernel's socket table can't be read.
std::optional<std::string> sample(const SampleOptions& options);

}  // namespace pulsebay::nettop
