#pragma once
// Network namespaces made by a test for itself, and removed again by it.
//
//   std::string whyNot;
//   auto ns = netns_testing::TestNamespace::create("icmp", whyNot);
//   if (!ns) GTEST_SKIP() << whyNot;
//   ns->allowUnprivilegedPing();
//   auto inside = ns->enter();   // sockets this thread (and threads it starts) opens live in `ns`
//
// A namespace holds only a loopback interface that is up. Two namespaces are joined with
// `link(...)` by a veth pair whose ends both live in test namespaces; addresses come from
// 198.51.100.0/24 and 203.0.113.0/24. Loss is made with `dropIncoming(...)` (an nftables rule).
// Commands (ip, nft) run inside with `run(...)`, without a shell and with their output discarded. The machine's own namespace is never changed. Names are
// unique per process ("pbt-<pid>-<n>"); namespaces left behind by a test process that died are
// removed by the next one.

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace pulsebay::netns_testing {

// Runs a program with arguments (found on PATH) and reports whether it exited with status 0.
inline bool runProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Moves the calling thread into a network namespace until destroyed, then back.
class Inside {
 public:
  explicit Inside(const std::string& path) {
    original_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    entered_ = original_ >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
    if (target >= 0) close(target);
  }
  ~Inside() {
    if (entered_) setns(original_, CLONE_NEWNET);
    if (original_ >= 0) close(original_);
  }
  Inside(const Inside&) = delete;
  Inside& operator=(const Inside&) = delete;
  bool entered() const { return entered_; }

 private:
  int original_ = -1;
  bool entered_ = false;
};

class TestNamespace {
 public:
  // A new namespace with its loopback up, or null with the reason in `whyNot`.
  static std::unique_ptr<TestNamespace> create(std::string_view purpose, std::string& whyNot) {
    if (geteuid() != 0) {
      whyNot = "network namespace tests need root (CI runs them as root)";
      return nullptr;
    }
    removeStale();
    static std::atomic<int> counter{0};
    std::string name = "pbt-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-";
    name += purpose.substr(0, 12);
    if (!runProgram({"ip", "netns", "add", name})) {
      whyNot = "cannot create a network namespace with `ip netns add` here";
      return nullptr;
    }
    std::unique_ptr<TestNamespace> ns(new TestNamespace(std::move(name)));
    if (!ns->run({"ip", "link", "set", "lo", "up"})) {
      whyNot = "cannot bring up loopback inside a test namespace";
      return nullptr;
    }
    return ns;
  }

  ~TestNamespace() { runProgram({"ip", "netns", "delete", name_}); }
  TestNamespace(const TestNamespace&) = delete;
  TestNamespace& operator=(const TestNamespace&) = delete;

  const std::string& name() const { return name_; }
  std::string path() const { return "/run/netns/" + name_; }

  // Runs a command inside the namespace (e.g. {"nft", "-f", file} or {"ip", "addr", ...}).
  bool run(std::vector<std::string> argv) const {
    argv.insert(argv.begin(), {"ip", "netns", "exec", name_});
    return runProgram(argv);
  }

  // Moves the calling thread in; sockets it opens from then on belong to this namespace.
  std::unique_ptr<Inside> enter() const { return std::make_unique<Inside>(path()); }

  // Writes a sysctl of this namespace (a key below /proc/sys, with dots), from a thread that
  // stands inside it; the machine's own value is untouched.
  bool setSysctl(std::string_view key, std::string_view value) const {
    std::string file = "/proc/sys/";
    for (char c : key) file.push_back(c == '.' ? '/' : c);
    bool written = false;
    std::thread([&] {
      Inside inside(path());
      if (!inside.entered()) return;
      const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      written = write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
      close(fd);
    }).join();
    return written;
  }

  // Lets every group open unprivileged ICMP echo sockets in this namespace.
  bool allowUnprivilegedPing() const { return setSysctl("net.ipv4.ping_group_range", "0 2147483647"); }

  // Silently drops packets arriving in this namespace that match an nftables expression (e.g.
  // "ip daddr 127.0.0.2 icmp type echo-request" or "tcp dport 9"): the sender sees no error, the
  // way a host that ignores it would look. Loopback traffic passes this hook too.
  bool dropIncoming(std::string_view match) const {
    if (!filterReady_) {
      filterReady_ = run({"nft", "add table ip pbtest"}) &&
                     run({"nft", "add chain ip pbtest in { type filter hook input priority 0 ; }"});
    }
    return filterReady_ && run({"nft", "add rule ip pbtest in " + std::string(match) + " drop"});
  }

  // Joins this namespace to `other` with a veth pair, giving each end an address with prefix
  // (e.g. "198.51.100.1/24" here, "198.51.100.2/24" there), both ends up.
  bool link(const TestNamespace& other, std::string_view address, std::string_view otherAddress) const {
    static std::atomic<int> links{0};
    const std::string base = "pv" + std::to_string(getpid() % 100000) + "x" + std::to_string(links++);
    const std::string here = base + "a";
    const std::string there = base + "b";
    return run({"ip", "link", "add", here, "type", "veth", "peer", "name", there, "netns", other.name_}) &&
           run({"ip", "addr", "add", std::string(address), "dev", here}) &&
           run({"ip", "link", "set", here, "up"}) &&
           other.run({"ip", "addr", "add", std::string(otherAddress), "dev", there}) &&
           other.run({"ip", "link", "set", there, "up"});
  }

 private:
  explicit TestNamespace(std::string name) : name_(std::move(name)) {}

  // Deletes namespaces named by test processes that no longer exist.
  static void removeStale() {
    DIR* dir = opendir("/run/netns");
    if (!dir) return;
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name.substr(0, 4) != "pbt-") continue;
      const auto rest = name.substr(4);
      int pid = 0;
      const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
      if (error != std::errc() || end == rest.data() || *end != '-') continue;
      if (pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH) stale.emplace_back(name);
    }
    closedir(dir);
    for (const auto& name : stale) runProgram({"ip", "netns", "delete", name});
  }

  std::string name_;
  mutable bool filterReady_ = false;
};

}  // namespace pulsebay::netns_testing
