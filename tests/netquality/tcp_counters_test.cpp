/*
 * Pushes 3 MiB through a loopback TCP connection held open at both ends by one thread, and
 * compares the receiving socket's counters read before and after the transfer.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "tcp_counters.hpp"

namespace pulsebay::netquality {
namespace {

// Closes its descriptor when the scope ends, which also covers the early return of a failed
// ASSERT. It must not be copied, since both copies would close the same number.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// Over loopback nothing is lost: the segments that arrived, each at most the announced segment size,
// hold at least the bytes received, so the ceiling the downlink's capacity takes from them never cuts
// a loss-free count.
TEST(TcpCounters, SegmentsThatArrivedHoldEveryByteReceived) {
  Descriptor listener{socket(AF_INET, SOCK_STREAM, 0)};
  ASSERT_GE(listener.fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener.fd, 1), 0);
  socklen_t length = sizeof address;
  // The address was bound with port 0, so the kernel chose the port; connect needs it read back.
  ASSERT_EQ(getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  Descriptor sender{socket(AF_INET, SOCK_STREAM, 0)};
  ASSERT_EQ(connect(sender.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Descriptor receiver{accept(listener.fd, nullptr, nullptr)};
  ASSERT_GE(receiver.fd, 0);

  const auto before = readTcpCounters(receiver.fd);
  ASSERT_TRUE(before.has_value());
  constexpr std::size_t total = 3 * 1024 * 1024;
  std::vector<char> chunk(64 * 1024, 'x');
  std::size_t sent = 0;
  std::size_t received = 0;
  // One thread serves both ends, so neither call may block: a blocking send would wait for ever
  // once the socket buffers were full.
  while (received < total) {
    if (sent < total) {
      const auto n = send(sender.fd, chunk.data(), std::min(chunk.size(), total - sent), MSG_DONTWAIT);
      if (n > 0) sent += static_cast<std::size_t>(n);
    }
    const auto n = recv(receiver.fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (n > 0) received += static_cast<std::size_t>(n);
  }
  const auto after = readTcpCounters(receiver.fd);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->bytesReceived - before->bytesReceived, total);
  EXPECT_GT(after->largestSegment, 0U);
  // Narrowing the difference to 32 bits keeps it right if the counter wraps between the two
  // readings.
  const std::uint64_t segments = static_cast<std::uint32_t>(after->dataSegmentsIn - before->dataSegmentsIn);
  EXPECT_GE(segments * after->largestSegment, total);
  EXPECT_EQ(readTcpCounters(-1), std::nullopt);
}

}  // namespace
}  // namespace pulsebay::netquality
