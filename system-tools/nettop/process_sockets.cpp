#include "process_sockets.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

namespace pulsebay::nettop {

namespace {

class Directory {
 public:
  explicit Directory(int fd) : dir_(fd >= 0 ? fdopendir(fd) : nullptr) {
    if (dir_ == nullptr && fd >= 0) close(fd);
  }
  ~Directory() {
    if (dir_ != nullptr) closedir(dir_);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

template <class Number>
std::optional<Number> wholeNumber(std::string_view text) {
  Number value{};
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

std::optional<std::string> readName(int processFd) {
  const int fd = openat(processFd, "comm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::array<char, 256> buffer;
  const ssize_t got = read(fd, buffer.data(), buffer.size());
  close(fd);
  if (got < 0) return std::nullopt;
  std::string name(buffer.data(), static_cast<std::size_t>(got));
  if (name.ends_with('\n')) name.pop_back();
  return name;
}

// The socket inodes behind the descriptors of the process whose /proc folder is `processFd`.
std::optional<std::vector<ino_t>> readSocketInodes(int processFd) {
  const Directory fds(openat(processFd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fds.get() == nullptr) return std::nullopt;
  std::vector<ino_t> inodes;
  std::unordered_set<ino_t> seen;
  constexpr std::string_view prefix = "socket:[";
  std::array<char, 64> target;
  while (const dirent* entry = readdir(fds.get())) {
    if (entry->d_name[0] == '.') continue;
    const ssize_t length = readlinkat(dirfd(fds.get()), entry->d_name, target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) continue;
    const std::string_view link(target.data(), static_cast<std::size_t>(length));
    if (!link.starts_with(prefix) || !link.ends_with(']')) continue;
    const auto inode = wholeNumber<ino_t>(link.substr(prefix.size(), link.size() - prefix.size() - 1));
    if (inode && seen.insert(*inode).second) inodes.push_back(*inode);
  }
  return inodes;
}

std::optional<ProcessSockets> readAt(int procFd, pid_t pid) {
  const int processFd = openat(procFd, fmt::format("{}", pid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (processFd < 0) return std::nullopt;
  auto name = readName(processFd);
  auto sockets = readSocketInodes(processFd);
  close(processFd);
  if (!name || !sockets) return std::nullopt;
  return ProcessSockets{pid, std::move(*name), std::move(*sockets)};
}

}  // namespace

std::vector<ProcessSockets> readProcesses() {
  const Directory proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (proc.get() == nullptr) return {};
  std::vector<pid_t> pids;
  while (const dirent* entry = readdir(proc.get())) {
    if (const auto pid = wholeNumber<pid_t>(entry->d_name); pid && *pid > 0) pids.push_back(*pid);
  }
  std::sort(pids.begin(), pids.end());
  std::vector<ProcessSockets> processes;
  for (const pid_t pid : pids) {
    if (auto process = readAt(dirfd(proc.get()), pid)) processes.push_back(std::move(*process));
  }
  return processes;
}

std::optional<ProcessSockets> readProcess(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const int procFd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (procFd < 0) return std::nullopt;
  auto process = readAt(procFd, pid);
  close(procFd);
  return process;
}

}  // namespace pulsebay::nettop
