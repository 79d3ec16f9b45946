// How closely the pinger's round trips match the system's ping tool: 1000 echoes to 127.0.0.1 each,
// in the same run, inside a network namespace made for the purpose (its ping_group_range opened
// there only). Needs root for the namespace; skips itself otherwise.
//
// Counters (microseconds): ours_median, ours_p99, ping_median, ping_p99, median_gap (ours - ping).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "engine/icmp_pinger.hpp"
#include "model/baseline.hpp"
#include "netns/netns_fixture.hpp"

namespace {

using namespace std::chrono_literals;

// Both sides send this many, but an unanswered echo adds no value, so either result list may be
// shorter.
constexpr int echoes = 1000;
constexpr auto interval = 2ms;  // the same pacing for both

// Nearest-rank percentile: 1000 values give rank 990, so index 989 of the sorted copy. The list
// must not be empty, because index 0 would then be out of bounds; the benchmark returns before
// calling this for an empty list.
double percentile99(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(values.size())));
  return values[std::max<std::size_t>(rank, 1) - 1];
}

// One echo at a time: the pause starts once the answer or the one-second limit has come, so echoes
// never overlap. A lost echo is left out rather than counted as zero.
asio::awaitable<std::vector<double>> pingAll(pulsebay::ICMPPinger& pinger) {
  std::vector<double> times;
  asio::steady_timer pause(co_await asio::this_coro::executor);
  for (int i = 0; i < echoes; ++i) {
    if (const auto ms = co_await pinger.ping("127.0.0.1", 1s)) times.push_back(*ms);
    pause.expires_after(interval);
    co_await pause.async_wait(asio::use_awaitable);
  }
  co_return times;
}

// The round trips the ping tool prints ("time=0.045 ms"), run inside the namespace.
std::vector<double> systemPing(const pulsebay::netns_testing::TestNamespace& ns) {
  // ip netns exec moves the child into the namespace by name, so the calling thread needn't be
  // inside. -i is in seconds (0.002 is the 2 ms above), and -W 1 matches the pinger's one-second
  // limit.
  const std::vector<std::string> verbose{"ip", "netns", "exec", ns.name(), "ping", "-n", "-c",
                                         std::to_string(echoes), "-i", "0.002", "-W", "1", "127.0.0.1"};
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // These pointers lead into the strings of `verbose`, which must stay alive and unchanged until
  // the spawn.
  for (const auto& a : verbose) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading, or read would never report the end of
  // the output and the loop would hang.
  close(pipeEnds[1]);
  std::string output;
  char buffer[4096];
  ssize_t n = 0;
  while (spawned == 0 && (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
  close(pipeEnds[0]);
  // Waiting comes after the output is drained: a child blocked on a full pipe would never exit.
  if (spawned == 0) waitpid(pid, nullptr, 0);

  std::vector<double> times;
  std::string_view rest = output;
  constexpr std::string_view key = "time=";
  // Each match is cut off the front, so the next search starts behind it. For "time=0.045 ms" the
  // number parser stops at the space and yields 0.045.
  for (auto at = rest.find(key); at != std::string_view::npos; at = rest.find(key)) {
    rest.remove_prefix(at + key.size());
    double ms = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), ms);
    if (error == std::errc() && end != rest.data()) times.push_back(ms);
  }
  return times;
}

void BM_PingerBesideSystemPing(benchmark::State& state) {
  std::string whyNot;
  const auto ns = pulsebay::netns_testing::TestNamespace::create("bench", whyNot);
  if (!ns) {
    state.SkipWithError(whyNot.c_str());
    return;
  }
  if (!ns->allowUnprivilegedPing()) {
    state.SkipWithError("cannot open ping_group_range inside the namespace");
    return;
  }
  std::vector<double> ours;
  std::vector<double> theirs;
  for (auto _ : state) {
    {
      // A socket belongs to the network namespace its creating thread is in, so the pinger is made
      // after entering. The block destroys the loop and the pinger before leaving the namespace,
      // and the system tool runs afterwards, so the two never compete.
      auto inside = ns->enter();
      pulsebay::ICMPPinger pinger;
      asio::io_context io;
      auto future = asio::co_spawn(io, pingAll(pinger), asio::use_future);
      // Runs until the coroutine has finished, so get() doesn't block; it rethrows whatever the
      // coroutine threw.
      io.run();
      ours = future.get();
    }
    theirs = systemPing(*ns);
  }
  if (ours.empty() || theirs.empty()) {
    state.SkipWithError("no echo answered (is the ping tool installed?)");
    return;
  }
  state.counters["ours_answered"] = static_cast<double>(ours.size());
  state.counters["ping_answered"] = static_cast<double>(theirs.size());
  // Round trips are in milliseconds; times 1000 makes 0.045 ms into 45 µs.
  state.counters["ours_median_us"] = pulsebay::Baseline::medianOf(ours) * 1000;
  state.counters["ours_p99_us"] = percentile99(ours) * 1000;
  state.counters["ping_median_us"] = pulsebay::Baseline::medianOf(theirs) * 1000;
  state.counters["ping_p99_us"] = percentile99(theirs) * 1000;
  state.counters["median_gap_us"] = (pulsebay::Baseline::medianOf(ours) - pulsebay::Baseline::medianOf(theirs)) * 1000;
}

// One iteration already holds all the echoes of both sides, and a further one would overwrite the
// lists, not add to them.
BENCHMARK(BM_PingerBesideSystemPing)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
