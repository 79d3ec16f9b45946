#pragma once
// Which process holds which socket, from the descriptor links under /proc/<pid>/fd.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace pulsebay::nettop {

struct ProcessSockets {
  pid_t pid = 0;
  std::vector<ino_t> sockets;  // socket inodes in descriptor order, each once
};

// Every process this user may look into, in ascending pid order. Processes whose descriptors can't
// be read (another user's, or gone meanwhile) are left out.
std::vector<ProcessSockets> readProcesses();
// One process, or absent when its descriptors can't be read.
std::optional<ProcessSockets> readProcess(pid_t pid);
// The process's name (/proc/<pid>/comm as the process set it), or absent when it can't be read.
std::optional<std::string> readName(pid_t pid);

}  // namespace pulsebay::nettop
