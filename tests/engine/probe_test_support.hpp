#pragma once
// Small pieces for the probe tests: running a coroutine to its end, and a loopback UDP responder
// whose replies the test scripts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "engine/dns_packet.hpp"

namespace pulsebay::probe_testing {

// Runs one coroutine on a fresh io_context in this thread and returns its result.
template <class T>
T run(asio::awaitable<T> task) {
  asio::io_context io;
  auto future = asio::co_spawn(io, std::move(task), asio::use_future);
  io.run();
  return future.get();
}

// A socket of the given type bound to 127.0.0.1 on a port the kernel picks, and that port.
struct BoundSocket {
  int fd = -1;
  std::uint16_t port = 0;
};

inline BoundSocket bindLoopback(int type) {
  BoundSocket bound;
  bound.fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(bound.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(bound.fd, reinterpret_cast<sockaddr*>(&address), &length);
  bound.port = ntohs(address.sin_port);
  return bound;
}

// A port on 127.0.0.1 that nothing listens on (bound once, then released): UDP datagrams to it are
// refused with port-unreachable, TCP connects with a reset.
inline std::uint16_t unusedPort(int type) {
  const BoundSocket bound = bindLoopback(type);
  close(bound.fd);
  return bound.port;
}
inline std::uint16_t unusedUDPPort() { return unusedPort(SOCK_DGRAM); }
inline std::uint16_t unusedTCPPort() { return unusedPort(SOCK_STREAM); }

// Answers every datagram on 127.0.0.1:<port> with the datagrams `reply` returns for it (none
// keeps the responder silent). Received queries are kept for the test to inspect.
class UDPResponder {
 public:
  using Script = std::function<std::vector<Bytes>(const Bytes& query)>;

  explicit UDPResponder(Script reply) : reply_(std::move(reply)) {
    const BoundSocket bound = bindLoopback(SOCK_DGRAM);
    fd_ = bound.fd;
    port_ = bound.port;
    thread_ = std::thread([this] { serve(); });
  }
  ~UDPResponder() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  UDPResponder(const UDPResponder&) = delete;
  UDPResponder& operator=(const UDPResponder&) = delete;

  std::uint16_t port() const { return port_; }
  std::vector<Bytes> queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
  }

 private:
  void serve() {
    std::vector<std::uint8_t> buffer(2048);
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n <= 0) continue;
      Bytes query(buffer.begin(), buffer.begin() + n);
      {
        std::lock_guard lock(mutex_);
        queries_.push_back(query);
      }
      for (const Bytes& datagram : reply_(query)) {
        sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
      }
    }
  }

  Script reply_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Bytes> queries_;
  std::thread thread_;
};

// The reply a resolver would give to `query`: same id and question, QR and RA set, the rcode, and
// one A record per address.
inline Bytes replyTo(const Bytes& query, std::uint8_t rcode, const std::vector<std::array<std::uint8_t, 4>>& addresses = {}) {
  const auto end = DNSPacket::questionEnd(query);
  Bytes reply(query.begin(), query.begin() + static_cast<std::ptrdiff_t>(end.value_or(12)));
  reply[2] = 0x81;
  reply[3] = static_cast<std::uint8_t>(0x80 | rcode);
  reply[6] = 0;
  reply[7] = static_cast<std::uint8_t>(addresses.size());
  reply[10] = 0;
  reply[11] = 0;
  for (const auto& a : addresses) {
    reply.insert(reply.end(), {0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 30, 0, 4, a[0], a[1], a[2], a[3]});
  }
  return reply;
}

}  // namespace pulsebay::probe_testing
