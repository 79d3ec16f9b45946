// pulsebay-helper-probe: the client scripts/helper-attack measures with, built from the tray
// program's own code. Each try, 50 ms after the last one ended, opens a fresh HelperChannel (so a
// fresh connection) on SOCKET, asks `version` with the program's own deadline, and prints one line:
// the milliseconds until the answer, or "failed <sentence>".
//
//   pulsebay-helper-probe SOCKET TRIES

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "platform/helper_channel.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pulsebay-helper-probe SOCKET TRIES\n");
    return 2;
  }
  pulsebay::HelperChannelOptions options;
  options.socketPath = argv[1];
  const long tries = std::strtol(argv[2], nullptr, 10);
  asio::io_context io;
  for (long i = 0; i < tries; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    pulsebay::HelperChannel channel(io.get_executor(), options);
    auto done = asio::co_spawn(io, channel.request(pulsebay::HelperCallKind::version), asio::use_future);
    // The channel keeps a read pending on its connection: the loop runs only until the answer is in.
    io.restart();
    while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) io.run_one();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    const auto outcome = done.get();
    if (outcome.replied && outcome.text == "1") {
      std::printf("%.3f\n", took.count());
    } else {
      std::printf("failed %s\n", outcome.text.value_or(outcome.replied ? "(no version)" : "").c_str());
    }
    std::fflush(stdout);
  }
  return 0;
}
