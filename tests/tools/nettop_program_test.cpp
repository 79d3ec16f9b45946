// pulsebay-nettop run on loopback connections the test opens itself, read back through the runner
// and the parser as the traffic section reads it.

#include <arpa/inet.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <fmt/format.h>
#include <asio/io_context.hpp>

#include "support/scratch_dir.hpp"
#include "tools/nettop_parser.hpp"
#include "tools/nettop_writer.hpp"
#include "tools/one_shot_tool.hpp"
#include "tools/traffic_rates.hpp"
#ifdef PULSEBAY_NETTOP
#include "nettop/owner_cache.hpp"
#endif

namespace pulsebay {
namespace {

using namespace std::chrono_literals;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::uint16_t localPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                            : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
}

void sendAll(int fd, std::size_t count) {
  const std::vector<char> data(count, 'x');
  std::size_t sent = 0;
  while (sent < count) {
    const auto n = send(fd, data.data() + sent, count - sent, 0);
    ASSERT_GT(n, 0);
    sent += static_cast<std::size_t>(n);
  }
}

void receiveAll(int fd, std::size_t count) {
  std::array<char, 65536> buffer;
  std::size_t got = 0;
  while (got < count) {
    const auto n = recv(fd, buffer.data(), buffer.size(), 0);
    ASSERT_GT(n, 0);
    got += static_cast<std::size_t>(n);
  }
}

// A connected pair on loopback: a listener of `listenFamily` on `listenAddress`, a client of
// `clientFamily` connecting to `clientAddress`.
struct LoopbackPair {
  Descriptor listener;
  Descriptor client;
  Descriptor server;
  std::uint16_t port = 0;

  static std::optional<LoopbackPair> open(int family, const char* address) {
    LoopbackPair pair;
    pair.listener = Descriptor(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (pair.listener.get() < 0) return std::nullopt;
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (family == AF_INET) {
      auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
      v4.sin_family = AF_INET;
      inet_pton(AF_INET, address, &v4.sin_addr);
      length = sizeof v4;
    } else {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
      v6.sin6_family = AF_INET6;
      inet_pton(AF_INET6, address, &v6.sin6_addr);
      length = sizeof v6;
      const int dual = 0;
      setsockopt(pair.listener.get(), IPPROTO_IPV6, IPV6_V6ONLY, &dual, sizeof dual);
    }
    if (bind(pair.listener.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        listen(pair.listener.get(), 4) != 0) {
      return std::nullopt;
    }
    pair.port = localPort(pair.listener.get());
    return pair;
  }

  bool connectFrom(int family, const char* address) {
    client = Descriptor(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (family == AF_INET) {
      auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
      v4.sin_family = AF_INET;
      v4.sin_port = htons(port);
      inet_pton(AF_INET, address, &v4.sin_addr);
      length = sizeof v4;
    } else {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
      v6.sin6_family = AF_INET6;
      v6.sin6_port = htons(port);
      inet_pton(AF_INET6, address, &v6.sin6_addr);
      length = sizeof v6;
    }
    if (connect(client.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0) return false;
    server = Descriptor(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return server.get() >= 0;
  }
};

std::optional<std::string> runNettop(std::vector<std::string> arguments) {
#ifdef PULSEBAY_NETTOP
  asio::io_context io;
  std::optional<std::string> output;
  asio::co_spawn(io, OneShotTool::run(PULSEBAY_NETTOP, std::move(arguments), 5s),
                 [&](std::exception_ptr, OneShotTool::Result result) { output = std::move(result); });
  io.run();
  return output;
#else
  (void)arguments;
  return std::nullopt;
#endif
}

std::vector<std::string> perProcess() { return {"-P", "-L", "1", "-x", "-J", "bytes_in,bytes_out"}; }
std::vector<std::string> perConnection(pid_t pid) {
  return {"-L", "1", "-x", "-n", "-p", std::to_string(pid), "-J", "bytes_in,bytes_out"};
}

class NettopProgram : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef PULSEBAY_NETTOP
    GTEST_SKIP() << "pulsebay-nettop is not part of this build";
#endif
  }
};

TEST_F(NettopProgram, OwnRowCountsTheBytesThisProcessMoved) {
  auto pair = LoopbackPair::open(AF_INET, "127.0.0.1");
  ASSERT_TRUE(pair && pair->connectFrom(AF_INET, "127.0.0.1"));
  sendAll(pair->client.get(), 200'000);
  receiveAll(pair->server.get(), 200'000);
  sendAll(pair->server.get(), 30'000);
  receiveAll(pair->client.get(), 30'000);

  const auto output = runNettop(perProcess());
  ASSERT_TRUE(output.has_value());
  const auto reading = NettopParser::parse(output);
  ASSERT_FALSE(reading.isUnavailable()) << *output;
  const auto own = std::find_if(reading.processes->begin(), reading.processes->end(),
                                [](const ProcessBytes& p) { return p.pid == getpid(); });
  ASSERT_NE(own, reading.processes->end()) << *output;
  // Both ends are ours: everything sent was also received.
  EXPECT_GE(own->bytesIn, 230'000u);
  EXPECT_GE(own->bytesOut, 230'000u);
  EXPECT_LT(own->bytesIn, 240'000u);
  // Per-process output has no connection rows, and every line is a row the parser takes.
  EXPECT_EQ(output->find("<->"), std::string::npos);
  EXPECT_EQ(std::count(output->begin(), output->end(), '\n'), 1 + static_cast<long>(reading.processes->size()));
}

TEST_F(NettopProgram, ConnectionRowsNameTheRemoteEnd) {
  auto v4 = LoopbackPair::open(AF_INET, "127.0.0.1");
  ASSERT_TRUE(v4 && v4->connectFrom(AF_INET, "127.0.0.1"));
  sendAll(v4->client.get(), 5'000);
  receiveAll(v4->server.get(), 5'000);
  // An IPv6 listener on the IPv4-mapped loopback address: its accepted socket reads as tcp4.
  auto mapped = LoopbackPair::open(AF_INET6, "::ffff:127.0.0.1");
  ASSERT_TRUE(mapped && mapped->connectFrom(AF_INET, "127.0.0.1"));
  auto v6 = LoopbackPair::open(AF_INET6, "::1");
  const bool haveV6 = v6 && v6->connectFrom(AF_INET6, "::1");

  const auto output = runNettop(perConnection(getpid()));
  ASSERT_TRUE(output.has_value());
  ASSERT_TRUE(NettopParser::hasHeader(*output)) << *output;
  const auto all = NettopParser::parseConnections(*output);
  ASSERT_EQ(all.size(), 1u) << *output;
  const auto& connections = all.at(getpid());
  const auto has = [&](const char* proto, const char* host, std::uint16_t port) {
    return std::any_of(connections.begin(), connections.end(), [&](const ConnectionBytes& c) {
      return c.proto == proto && c.remoteHost == host && c.remotePort == port;
    });
  };
  EXPECT_TRUE(has("tcp4", "127.0.0.1", v4->port)) << *output;                         // the client's side
  EXPECT_TRUE(has("tcp4", "127.0.0.1", localPort(v4->client.get()))) << *output;       // the server's side
  EXPECT_TRUE(has("tcp4", "127.0.0.1", localPort(mapped->client.get()))) << *output;  // mapped
  if (haveV6) {
    EXPECT_TRUE(has("tcp6", "::1", v6->port)) << *output;
  }
  // Listening sockets are not connections.
  const auto listenerRow = fmt::format("127.0.0.1:{}<->*:*", v4->port);
  EXPECT_EQ(output->find(listenerRow), std::string::npos) << *output;

  const auto client = std::find_if(connections.begin(), connections.end(), [&](const ConnectionBytes& c) {
    return c.remotePort == v4->port && c.proto == "tcp4";
  });
  ASSERT_NE(client, connections.end());
  EXPECT_GE(client->bytesOut, 5'000u);
}

// Bytes out are the bytes sent: the SYN of a connection opened here is acknowledged like a byte
// but is none, and a connection accepted from a listener never sent one.
TEST_F(NettopProgram, BytesOutAreTheBytesSent) {
  auto pair = LoopbackPair::open(AF_INET, "127.0.0.1");
  ASSERT_TRUE(pair && pair->connectFrom(AF_INET, "127.0.0.1"));
  sendAll(pair->client.get(), 5'000);
  receiveAll(pair->server.get(), 5'000);
  sendAll(pair->server.get(), 700);
  receiveAll(pair->client.get(), 700);

  std::optional<ConnectionBytes> client, server;
  // An acknowledgement may still be on its way: look again for a moment.
  for (int attempt = 0; attempt < 40; ++attempt) {
    const auto output = runNettop(perConnection(getpid()));
    ASSERT_TRUE(output.has_value());
    auto byPid = NettopParser::parseConnections(*output);
    for (const auto& c : byPid[getpid()]) {
      if (c.remotePort == pair->port) client = c;
      if (c.remotePort == localPort(pair->client.get())) server = c;
    }
    ASSERT_TRUE(client && server) << *output;
    if (client->bytesOut >= 5'000 && server->bytesOut >= 700) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(client->bytesOut, 5'000u);
  EXPECT_EQ(client->bytesIn, 700u);
  EXPECT_EQ(server->bytesOut, 700u);
  EXPECT_EQ(server->bytesIn, 5'000u);
}

// A forked child holds the same sockets as its parent; their bytes count once, for the parent.
TEST_F(NettopProgram, SharedSocketCountsOnce) {
  auto pair = LoopbackPair::open(AF_INET, "127.0.0.1");
  ASSERT_TRUE(pair && pair->connectFrom(AF_INET, "127.0.0.1"));
  sendAll(pair->client.get(), 50'000);
  receiveAll(pair->server.get(), 50'000);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pause();
    _exit(0);
  }
  const auto output = runNettop(perProcess());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  const auto reading = NettopParser::parse(output);
  ASSERT_FALSE(reading.isUnavailable());
  const auto row = [&](pid_t pid) {
    return std::find_if(reading.processes->begin(), reading.processes->end(),
                        [&](const ProcessBytes& p) { return p.pid == pid; });
  };
  ASSERT_NE(row(getpid()), reading.processes->end());
  EXPECT_GE(row(getpid())->bytesIn, 50'000u);
  EXPECT_EQ(row(child), reading.processes->end()) << *output;
}

#ifdef PULSEBAY_NETTOP
// A runtime folder of the test's own for the owner file, for as long as it lives.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    if (saved) saved_ = saved;
    setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
  }
  ~RuntimeFolder() {
    if (saved_) {
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  test_support::ScratchDir folder_;
  std::optional<std::string> saved_;
};

// This process's row in a per-process sample.
std::optional<ProcessBytes> ownRow() {
  const auto reading = NettopParser::parse(runNettop(perProcess()));
  if (reading.isUnavailable()) return std::nullopt;
  for (const auto& process : *reading.processes) {
    if (process.pid == getpid()) return process;
  }
  return std::nullopt;
}

// Samples keep the owners of sockets in the user's runtime folder: later samples read only the
// processes it doesn't account for, and count the same.
TEST_F(NettopProgram, OwnersKeptBetweenSamplesCountTheSame) {
  const RuntimeFolder runtime;
  const auto ownBytesIn = [] {
    const auto own = ownRow();
    return own ? own->bytesIn : std::uint64_t{0};
  };
  const auto ownSockets = [&]() -> std::optional<std::size_t> {
    std::ifstream file(runtime.path() / "pulsebay" / "nettop-owners");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto cache = nettop::OwnerCache::parse(text);
    if (!cache) return std::nullopt;
    for (const auto& owner : cache->owners) {
      if (owner.pid == getpid()) return owner.sockets.size();
    }
    return 0;
  };

  auto first = LoopbackPair::open(AF_INET, "127.0.0.1");
  ASSERT_TRUE(first && first->connectFrom(AF_INET, "127.0.0.1"));
  sendAll(first->client.get(), 10'000);
  receiveAll(first->server.get(), 10'000);
  EXPECT_GE(ownBytesIn(), 10'000u);
  EXPECT_GE(ownSockets(), 2u);
  EXPECT_GE(ownBytesIn(), 10'000u) << "from the owner file";

  // A connection opened since is found: its owner is known.
  auto second = LoopbackPair::open(AF_INET, "127.0.0.1");
  ASSERT_TRUE(second && second->connectFrom(AF_INET, "127.0.0.1"));
  sendAll(second->client.get(), 20'000);
  receiveAll(second->server.get(), 20'000);
  EXPECT_GE(ownBytesIn(), 30'000u);
  EXPECT_GE(ownSockets(), 4u);

  // A damaged file is read as none, and replaced.
  std::ofstream(runtime.path() / "pulsebay" / "nettop-owners") << "pulsebay-nettop owners 1\nscanned x\n";
  EXPECT_GE(ownBytesIn(), 30'000u);
  EXPECT_GE(ownSockets(), 4u);
}

// A process that replaces a connection between two samples: the closed one's bytes, as the first
// sample counted them, stay in its row, so its rate over the two samples is what the new one moved
// instead of nothing. With every connection closed the row stays, with its totals.
TEST_F(NettopProgram, ClosedConnectionsStayInTheTotals) {
  const RuntimeFolder runtime;
  // A loopback connection that has carried `bytes` to its server end.
  const auto carrying = [](std::size_t bytes) {
    auto pair = LoopbackPair::open(AF_INET, "127.0.0.1");
    if (!pair || !pair->connectFrom(AF_INET, "127.0.0.1")) return std::optional<LoopbackPair>();
    sendAll(pair->client.get(), bytes);
    receiveAll(pair->server.get(), bytes);
    return pair;
  };
  auto first = carrying(100'000);
  ASSERT_TRUE(first);
  const auto before = ownRow();
  ASSERT_TRUE(before);
  EXPECT_GE(before->bytesIn, 100'000u);

  first.reset();
  auto second = carrying(20'000);
  ASSERT_TRUE(second);
  const auto after = ownRow();
  ASSERT_TRUE(after);
  EXPECT_GE(after->bytesIn, before->bytesIn + 20'000);
  const auto rates = TrafficRates::processRates({*before}, {*after}, 3, 1.0);
  ASSERT_EQ(rates.size(), 1u);
  EXPECT_GE(rates[0].second.inPerSecond, 20'000);

  second.reset();
  const auto closed = ownRow();
  ASSERT_TRUE(closed) << "the row of a process whose connections all closed";
  EXPECT_GE(closed->bytesIn, after->bytesIn);
}
#endif

// A process may name itself anything; its name can't add rows or move bytes to another pid.
TEST_F(NettopProgram, ProcessNameCannotForgeRows) {
  std::array<char, 17> saved{};
  prctl(PR_GET_NAME, saved.data());
  const std::string forged = "a,1,2,\nb.7,5,5";
  prctl(PR_SET_NAME, forged.c_str());
  auto pair = LoopbackPair::open(AF_INET, "127.0.0.1");
  const bool connected = pair && pair->connectFrom(AF_INET, "127.0.0.1");
  const auto processes = runNettop(perProcess());
  const auto connections = runNettop(perConnection(getpid()));
  prctl(PR_SET_NAME, saved.data());
  ASSERT_TRUE(connected);
  ASSERT_TRUE(processes && connections);

  const auto reading = NettopParser::parse(processes);
  ASSERT_FALSE(reading.isUnavailable());
  EXPECT_EQ(std::count(processes->begin(), processes->end(), '\n'), 1 + static_cast<long>(reading.processes->size()));
  const auto own = std::find_if(reading.processes->begin(), reading.processes->end(),
                                [](const ProcessBytes& p) { return p.pid == getpid(); });
  ASSERT_NE(own, reading.processes->end());
  EXPECT_EQ(own->name, NettopWriter::safeName(forged));
  EXPECT_EQ(std::count_if(reading.processes->begin(), reading.processes->end(),
                          [&](const ProcessBytes& p) { return p.name.find("b.7") != std::string::npos; }),
            1);
  const auto byPid = NettopParser::parseConnections(*connections);
  ASSERT_EQ(byPid.size(), 1u);
  EXPECT_EQ(byPid.begin()->first, getpid());
}

TEST_F(NettopProgram, RefusesArgumentsItDoesNotTake) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"-P", "-L", "2", "-J", "bytes_in,bytes_out"},
           {"-P", "-L", "1", "-J", "bytes_in"},
           {"-P", "-L", "1"},
           {"-L", "1", "-p", "x1", "-J", "bytes_in,bytes_out"},
           {"-L", "1", "-J", "bytes_in,bytes_out", "--what"},
       }) {
    EXPECT_EQ(runNettop(arguments), std::nullopt) << arguments[2];
  }
  // An unknown pid is a sample with only the header.
  const auto none = runNettop(perConnection(0x7FFFFFF0));
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, ",bytes_in,bytes_out,\n");
}

}  // namespace
}  // namespace pulsebay
