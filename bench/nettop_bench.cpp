// The cost of reading a nettop sample, and of taking one with pulsebay-nettop.
//   BM_ParseProcessRows/1000: NettopParser::parse of 1,000 process rows (target: at most 1 ms).
//   BM_ParseConnectionRows/1000: NettopParser::parseConnections of 1,000 connection rows.
//   BM_NettopSample*: one run of pulsebay-nettop while this process holds 1,000 loopback TCP
//   sockets; the reported time is the child's CPU time, user + system (target: at most 20 ms, and
//   at most 0.15 x BM_SsTinp). BM_NettopSampleAllProcesses samples as the traffic section does, one
//   after another with the owner file in a runtime folder; ...Cold without one (every process read).
//   BM_SsTinp: the same sample taken by `ss -tinp` (sockets, TCP details and their processes),
//   for a figure side by side; skipped where ss is not installed.
//   BM_KernelSocketDump: only the socket table a sample reads (the kernel's dump of every TCP socket
//   with its details, and its parse), in this process, as CPU time of this thread: the floor under
//   every sample. The kernel walks its whole established-connection table for it, sized by the
//   machine's memory (its boot log says "TCP established hash table entries"), whatever the
//   namespace holds.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "nettop/socket_table.hpp"
#include "tools/nettop_parser.hpp"
#include "tools/nettop_writer.hpp"

extern char** environ;

namespace {

using namespace pulsebay;

void BM_ParseProcessRows(benchmark::State& state) {
  state.SetLabel("target: <= 1 ms");
  std::string text;
  NettopWriter::appendHeader(text);
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    NettopWriter::appendProcess(text, "process-name", static_cast<std::int32_t>(1000 + i), 123456789u + i, 98765u + i);
  }
  const std::optional<std::string> output = text;
  for (auto _ : state) benchmark::DoNotOptimize(NettopParser::parse(output));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseProcessRows)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ParseConnectionRows(benchmark::State& state) {
  std::string text;
  NettopWriter::appendHeader(text);
  NettopWriter::appendProcess(text, "browser", 4242, 1, 1);
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    NettopWriter::appendConnection(text, i % 2 ? "tcp4" : "tcp6", i % 2 ? "10.0.0.2:50000" : "fe80::1.50000",
                                   i % 2 ? "198.51.100.7:443" : "2001:db8::7.443", 5000u + i, 700u + i);
  }
  for (auto _ : state) benchmark::DoNotOptimize(NettopParser::parseConnections(text));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseConnectionRows)->Arg(1000)->Unit(benchmark::kMicrosecond);

#ifdef PULSEBAY_NETTOP

// `count` connected loopback sockets (count / 2 pairs), held open for the whole program.
class LoopbackSockets {
 public:
  explicit LoopbackSockets(int count) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    listen(listener_, 128);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    for (int i = 0; i < count / 2; ++i) {
      const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(client, reinterpret_cast<sockaddr*>(&address), length) != 0) break;
      const int server = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      fds_.push_back(client);
      fds_.push_back(server);
      [[maybe_unused]] const auto sent = send(client, "ping", 4, 0);
    }
  }
  ~LoopbackSockets() {
    for (const int fd : fds_) close(fd);
    close(listener_);
  }
  std::size_t size() const { return fds_.size(); }

 private:
  int listener_ = -1;
  std::vector<int> fds_;
};

// Runs a program once with its output to /dev/null; the child's CPU seconds, or a negative number
// when it failed.
double childCPUSeconds(const char* program, const std::vector<std::string>& arguments) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void runSample(benchmark::State& state, const std::vector<std::string>& arguments,
               const char* program = PULSEBAY_NETTOP) {
  static LoopbackSockets sockets(1000);
  state.counters["sockets"] = static_cast<double>(sockets.size());
  for (auto _ : state) {
    const double cpu = childCPUSeconds(program, arguments);
    if (cpu < 0) {
      state.SkipWithError("the program failed");
      break;
    }
    state.SetIterationTime(cpu);
  }
}

// The runtime folder of the samples that keep their owner file; removed at the end.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    char pattern[] = "/tmp/pulsebay-bench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~RuntimeFolder() {
    if (path_.empty()) return;
    unlink((path_ + "/pulsebay/nettop-owners").c_str());
    rmdir((path_ + "/pulsebay").c_str());
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

constexpr const char* nettopTarget = "target: <= 20 ms and <= 0.15 x BM_SsTinp";

void BM_NettopSampleAllProcesses(benchmark::State& state) {
  static RuntimeFolder runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  state.SetLabel(nettopTarget);
  runSample(state, {"-P", "-L", "1", "-x", "-J", "bytes_in,bytes_out"});
  unsetenv("XDG_RUNTIME_DIR");
}
BENCHMARK(BM_NettopSampleAllProcesses)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_NettopSampleAllProcessesCold(benchmark::State& state) {
  unsetenv("XDG_RUNTIME_DIR");
  state.SetLabel("the first sample's cost (no owner file); no target of its own");
  runSample(state, {"-P", "-L", "1", "-x", "-J", "bytes_in,bytes_out"});
}
BENCHMARK(BM_NettopSampleAllProcessesCold)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_NettopSampleOneProcessConnections(benchmark::State& state) {
  state.SetLabel("target: <= 20 ms");
  runSample(state, {"-L", "1", "-x", "-n", "-p", std::to_string(getpid()), "-J", "bytes_in,bytes_out"});
}
BENCHMARK(BM_NettopSampleOneProcessConnections)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_SsTinp(benchmark::State& state) {
  if (access("/usr/bin/ss", X_OK) != 0) {
    state.SkipWithError("ss is not installed");
    for (auto _ : state) {
    }
    return;
  }
  runSample(state, {"-tinp"}, "/usr/bin/ss");
}
BENCHMARK(BM_SsTinp)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

double threadCPUSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_KernelSocketDump(benchmark::State& state) {
  static LoopbackSockets sockets(1000);
  state.counters["sockets"] = static_cast<double>(sockets.size());
  state.SetLabel("the kernel's part of every sample; no target of its own");
  for (auto _ : state) {
    const double before = threadCPUSeconds();
    const auto table = pulsebay::nettop::readSockets();
    if (!table) {
      state.SkipWithError("the kernel refused the dump");
      break;
    }
    state.SetIterationTime(threadCPUSeconds() - before);
    benchmark::DoNotOptimize(table->size());
  }
}
BENCHMARK(BM_KernelSocketDump)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

#endif

}  // namespace
