#pragma once
// Which process holds which socket, from the descriptor links under /proc/<pid>/fd.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace pulsebay::nettop {

struct ProcessSockets {
  pid_t pid = 0;
  std::string name;             // /proc/<pid>/comm, as the process set it
  std::vector<ino_t> sockets;   // socket inodes in descriptor order, each once
};

// Every process this user may look into, in ascending pid order. Processes that can't be read
// (another user's, or gone meanwhile) are left out.
std::vector<ProcessSockets> readProcesses();
// One process, or absent when it can't be read.
std::optional<ProcessSockets> readProcess(pid_t pid);

}  // namespace pulsebay::nettop
