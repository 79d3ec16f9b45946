#include "process_sockets.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <functional>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "descriptor.hpp"
#include "whole_number.hpp"

namespace pulsebay::nettop {

// A sample looks at every descriptor of every process, so this file keeps to as few system calls
// as it can: raw directory reads, no per-process folder handle, names only when asked.

namespace {

// Calls `visit` with each entry name of the open folder `fd` (without "." and ".."); `visit`
// returns false to stop. False when the folder can't be read.
bool forEachEntry(int fd, const std::function<bool(const char*)>& visit) {
  alignas(dirent64) std::array<char, 16384> buffer;
  while (true) {
    const ssize_t got = getdents64(fd, buffer.data(), buffer.size());
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
      at += entry->d_reclen;
      if (entry->d_name[0] == '.') continue;
      if (!visit(entry->d_name)) return true;
    }
    // The kernel fills the buffer while the next entry fits: room left over means the end.
    if (static_cast<std::size_t>(got) + sizeof(dirent64) <= buffer.size()) return true;
  }
}

std::optional<ProcessSockets> readAt(int procFd, pid_t pid) {
  const Descriptor fds(openat(procFd, fmt::format("{}/fd", pid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fds.get() < 0) return std::nullopt;
  ProcessSockets process{pid, {}};
  std::unordered_set<ino_t> seen;
  std::array<char, 32> target;  // "socket:[<inode>]" fits; anything longer is no socket
  bool readable = true;
  const bool listed = forEachEntry(fds.get(), [&](const char* name) {
    const ssize_t length = readlinkat(fds.get(), name, target.data(), target.size());
    if (length < 0) {
      // Not allowed to look at one descriptor means none of them: skip the process.
      readable = errno != EACCES && errno != EPERM;
      return readable;
    }
    if (static_cast<std::size_t>(length) == target.size()) return true;
    const auto inode = socketInode(std::string_view(target.data(), static_cast<std::size_t>(length)));
    if (inode && seen.insert(*inode).second) process.sockets.push_back(*inode);
    return true;
  });
  if (!listed || !readable) return std::nullopt;
  return process;
}

}  // namespace

std::optional<ino_t> socketInode(std::string_view link) {
  constexpr std::string_view prefix = "socket:[";
  if (link.size() <= prefix.size() || !link.starts_with(prefix) || !link.ends_with(']')) return std::nullopt;
  return wholeNumber<ino_t>(link.substr(prefix.size(), link.size() - prefix.size() - 1));
}

std::optional<pid_t> processID(std::string_view name) {
  const auto pid = wholeNumber<pid_t>(name);
  if (!pid || *pid <= 0) return std::nullopt;
  return pid;
}

std::string commandName(std::string_view comm) {
  if (comm.ends_with('\n')) comm.remove_suffix(1);
  return std::string(comm);
}

namespace {

// /proc, opened once for the program's one sample.
int procFolder() {
  static const Descriptor proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return proc.get();
}

}  // namespace

std::vector<pid_t> listProcesses() {
  std::vector<pid_t> pids;
  if (procFolder() < 0) return pids;
  // The folder's offset is shared: every listing starts from its beginning.
  lseek(procFolder(), 0, SEEK_SET);
  forEachEntry(procFolder(), [&](const char* name) {
    if (const auto pid = processID(name)) pids.push_back(*pid);
    return true;
  });
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::optional<ProcessSockets> readProcess(pid_t pid) {
  if (pid <= 0 || procFolder() < 0) return std::nullopt;
  return readAt(procFolder(), pid);
}

std::optional<std::string> readName(pid_t pid) {
  const Descriptor fd(open(fmt::format("/proc/{}/comm", pid).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  std::array<char, 256> buffer;
  const ssize_t got = read(fd.get(), buffer.data(), buffer.size());
  if (got < 0) return std::nullopt;
  return commandName(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
}

}  // namespace pulsebay::nettop
