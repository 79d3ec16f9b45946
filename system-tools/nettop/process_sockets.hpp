#pragma once
// Which process holds which socket, from the descriptor links under /proc/<pid>/fd.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pulsebay::nettop {

struct ProcessSockets {
  pid_t pid = 0;
  std::vector<ino_t> sockets;  // socket inodes in descriptor order, each once
};

// The pids under /proc, ascending.
std::vector<pid_t> listProcesses();
// One process, or absent when its descriptors can't be read (another user's, or gone meanwhile).
std::optional<ProcessSockets> readProcess(pid_t pid);
// The socket a descriptor's link names ("socket:[<inode>]"), or absent for anything else.
std::optional<ino_t> socketInode(std::string_view link);
// The pid a /proc entry's name is, or absent for another entry.
std::optional<pid_t> processID(std::string_view name);
// A process's name as /proc/<pid>/comm holds it: the line without its line feed.
std::string commandName(std::string_view comm);

// The process's name (/proc/<pid>/comm as the process set it), or absent when it can't be read.
std::optional<std::string> readName(pid_t pid);

}  // namespace pulsebay::nettop
