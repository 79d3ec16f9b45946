#include "engine/icmp_pinger.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/generic/datagram_protocol.hpp>
#include <asio/this_coro.hpp>

#include "engine/deadline_race.hpp"
#include "engine/random_bits.hpp"

namespace pulsebay {

namespace {

using Clock = std::chrono::steady_clock;
using Datagram = asio::generic::datagram_protocol;

constexpr std::size_t receiveSize = 1500;
std::atomic<std::uint64_t> nextOwner{1};
constexpr std::string_view payload = "pulsebay";

Datagram::endpoint endpointOf(const in_addr& address) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_port = 0;
  socketAddress.sin_addr = address;
  return Datagram::endpoint(&socketAddress, sizeof socketAddress, IPPROTO_ICMP);
}

std::optional<sockaddr_in> ipv4Of(const Datagram::endpoint& endpoint) {
  if (endpoint.size() < sizeof(sockaddr_in) || endpoint.data()->sa_family != AF_INET) return std::nullopt;
  sockaddr_in address{};
  std::memcpy(&address, endpoint.data(), sizeof address);
  return address;
}

struct Received {
  std::size_t size = 0;
  sockaddr_in from{};
  std::optional<std::chrono::nanoseconds> kernelTime;  // the kernel's receive time (wall clock)
};

// One datagram already waiting on the socket, with its source and the kernel's receive stamp.
std::optional<Received> receiveWaiting(int fd, std::span<std::uint8_t> buffer) {
  Received received;
  iovec data{buffer.data(), buffer.size()};
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(timespec))];
  msghdr message{};
  message.msg_name = &received.from;
  message.msg_namelen = sizeof received.from;
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n = 0;
  do {
    n = recvmsg(fd, &message, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n <= 0 || message.msg_namelen < sizeof(sockaddr_in) || received.from.sin_family != AF_INET) return std::nullopt;
  received.size = static_cast<std::size_t>(n);
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS && c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
      timespec stamp{};
      std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
      received.kernelTime = std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec);
    }
  }
  return received;
}

}  // namespace

ICMPPinger::ICMPPinger()
    : identifier_(static_cast<std::uint16_t>(1 + randomUInt64() % 65535)), sequence_(0), owner_(nextOwner++) {}

ICMPPinger::ICMPPinger(std::uint16_t identifier, std::uint16_t sequence)
    : identifier_(identifier), sequence_(sequence), owner_(nextOwner++) {}

namespace {

// The ping sockets kept open between echoes on one loop, each with the pinger it belongs to and the
// identifier the kernel put in its echoes. A service of the loop, so that the sockets close while
// the loop's reactor is still there: it is first asked for once a socket has been opened on the
// loop, which makes it shut down before the socket services do.
class KeptPingSockets final : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;

  struct Kept {
    std::uint64_t owner = 0;
    std::unique_ptr<Datagram::socket> socket;
    std::uint16_t carried = 0;
  };

  explicit KeptPingSockets(asio::execution_context& context) : asio::execution_context::service(context) {}

  static std::optional<Kept> take(asio::execution_context& context, std::uint64_t owner) {
    if (!asio::has_service<KeptPingSockets>(context)) return std::nullopt;
    auto& self = asio::use_service<KeptPingSockets>(context);
    const std::lock_guard lock(self.mutex_);
    for (auto it = self.kept_.rbegin(); it != self.kept_.rend(); ++it) {
      if (it->owner != owner) continue;
      Kept kept = std::move(*it);
      self.kept_.erase(std::next(it).base());
      return kept;
    }
    return std::nullopt;
  }

  // The oldest socket of the loop closes when more than the limit would stay open.
  static void keep(asio::execution_context& context, Kept kept) {
    auto& self = asio::use_service<KeptPingSockets>(context);
    std::unique_ptr<Datagram::socket> surplus;
    const std::lock_guard lock(self.mutex_);
    if (self.kept_.size() >= ICMPPinger::keptLimit) {
      surplus = std::move(self.kept_.front().socket);
      self.kept_.pop_front();
    }
    self.kept_.push_back(std::move(kept));
  }

  static std::size_t count(asio::execution_context& context, std::uint64_t owner) {
    if (!asio::has_service<KeptPingSockets>(context)) return 0;
    auto& self = asio::use_service<KeptPingSockets>(context);
    const std::lock_guard lock(self.mutex_);
    return static_cast<std::size_t>(
        std::count_if(self.kept_.begin(), self.kept_.end(), [&](const Kept& kept) { return kept.owner == owner; }));
  }

 private:
  void shutdown() override {
    const std::lock_guard lock(mutex_);
    kept_.clear();
  }

  std::mutex mutex_;
  std::deque<Kept> kept_;
};

asio::execution_context::id KeptPingSockets::id;

asio::execution_context& contextOf(const asio::any_io_executor& executor) {
  return asio::query(executor, asio::execution::context);
}

// Where an echo's reply is read into: off the coroutine's frame, which stays small.
thread_local std::array<std::uint8_t, receiveSize> replyBuffer;

}  // namespace

std::size_t ICMPPinger::keptSockets(asio::execution_context& context) const {
  return KeptPingSockets::count(context, owner_);
}

// The kernel puts the socket's own port in the identifier field, whatever was written there, so
// replies are matched on the identifier the socket really carries. The round trip ends at the
// kernel's receive stamp when it has one (as the ping tool measures it), so the wake-up of this
// process is not counted.
asio::awaitable<ICMPPinger::Echo> ICMPPinger::exchange(in_addr destination, std::uint16_t sequence,
                                                       Clock::duration timeout) {
  const auto executor = co_await asio::this_coro::executor;
  asio::execution_context& context = contextOf(executor);
  std::error_code error;
  std::unique_ptr<Datagram::socket> socket;
  std::uint16_t carried = identifier_;
  bool carriedKnown = false;
  if (auto kept = KeptPingSockets::take(context, owner_)) {
    socket = std::move(kept->socket);
    carried = kept->carried;
    carriedKnown = true;
  } else {
    socket = std::make_unique<Datagram::socket>(executor);
    socket->open(Datagram(AF_INET, IPPROTO_ICMP), error);
    if (error == asio::error::access_denied || error == asio::error::no_permission) co_return Echo{std::nullopt, true};
    if (error) co_return Echo{};
    const int on = 1;
    setsockopt(socket->native_handle(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  }

  const Bytes request = echoRequest(identifier_, sequence);
  const auto sentAt = std::chrono::system_clock::now().time_since_epoch();
  const auto start = Clock::now();
  const auto deadline = start + timeout;
  const std::size_t sent = socket->send_to(asio::buffer(request), endpointOf(destination), 0, error);
  // A socket whose send failed is closed rather than kept.
  if (error || sent < request.size()) co_return Echo{};
  if (!carriedKnown) {
    if (const auto local = ipv4Of(socket->local_endpoint(error)); !error && local) carried = ntohs(local->sin_port);
  }

  std::optional<Echo> echo;
  {
    const CancelAtDeadline<Datagram::socket> limit(*socket, deadline);
    std::array<std::uint8_t, 1> peek{};
    while (!echo) {
      // Wait until a datagram (or an error) is there without taking it, then take it with its
      // stamp. Datagrams left from earlier echoes on this socket are taken and skipped here too.
      const auto [waited, size] =
          co_await socket->async_receive(asio::buffer(peek), Datagram::socket::message_peek, asTuple);
      (void)size;
      if (waited == asio::error::operation_aborted || Clock::now() >= deadline) break;
      const auto elapsed = Clock::now() - start;
      const auto received = receiveWaiting(socket->native_handle(), replyBuffer);
      if (!received || received->size == 0 || received->from.sin_addr.s_addr != destination.s_addr) continue;
      const auto reply = parseReply(std::span<const std::uint8_t>(replyBuffer.data(), received->size));
      if (!reply || reply->identifier != carried || reply->sequence != sequence) continue;
      auto roundTrip = std::chrono::duration_cast<Clock::duration>(elapsed);
      if (received->kernelTime) {
        const auto stamped = *received->kernelTime - sentAt;
        // A wall clock that was stepped meanwhile gives a stamp outside the measured span.
        if (stamped >= Clock::duration::zero() && stamped <= elapsed) {
          roundTrip = std::chrono::duration_cast<Clock::duration>(stamped);
        }
      }
      echo = Echo{milliseconds(roundTrip), false};
    }
  }
  KeptPingSockets::keep(context, {owner_, std::move(socket), carried});
  co_return echo.value_or(Echo{});
}

asio::awaitable<std::optional<double>> ICMPPinger::ping(std::string host, Clock::duration timeout) {
  co_return (co_await echo(std::move(host), timeout)).milliseconds;
}

asio::awaitable<ICMPPinger::Echo> ICMPPinger::echo(std::string host, Clock::duration timeout) {
  in_addr destination{};
  if (inet_pton(AF_INET, host.c_str(), &destination) != 1) co_return Echo{};
  // The sequence steps once per echo (wrapping to 0 after 65535), so concurrent echoes differ.
  const std::uint16_t sequence = static_cast<std::uint16_t>(sequence_.fetch_add(1) + 1);
  const Echo echo = co_await exchange(destination, sequence, timeout);
  co_return echo;
}

Bytes ICMPPinger::echoRequest(std::uint16_t identifier, std::uint16_t sequence) {
  Bytes message(8 + payload.size(), 0);
  message[0] = 8;
  message[4] = static_cast<std::uint8_t>(identifier >> 8);
  message[5] = static_cast<std::uint8_t>(identifier & 0xFF);
  message[6] = static_cast<std::uint8_t>(sequence >> 8);
  message[7] = static_cast<std::uint8_t>(sequence & 0xFF);
  for (std::size_t i = 0; i < payload.size(); ++i) message[8 + i] = static_cast<std::uint8_t>(payload[i]);
  const std::uint16_t sum = checksum(message);
  message[2] = static_cast<std::uint8_t>(sum >> 8);
  message[3] = static_cast<std::uint8_t>(sum & 0xFF);
  return message;
}

std::uint16_t ICMPPinger::checksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) sum += static_cast<std::uint32_t>((bytes[i] << 8) | bytes[i + 1]);
  if (i < bytes.size()) sum += static_cast<std::uint32_t>(bytes[i]) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

std::optional<ICMPPinger::ReplyID> ICMPPinger::parseReply(std::span<const std::uint8_t> datagram) {
  if (datagram.empty()) return std::nullopt;
  std::size_t offset = 0;
  if ((datagram[0] >> 4) == 4) offset = static_cast<std::size_t>(datagram[0] & 0x0F) * 4;
  if (offset > datagram.size() || datagram.size() - offset < 8) return std::nullopt;
  const auto icmp = datagram.subspan(offset);
  if (icmp[0] != 0) return std::nullopt;
  return ReplyID{static_cast<std::uint16_t>((icmp[4] << 8) | icmp[5]),
                 static_cast<std::uint16_t>((icmp[6] << 8) | icmp[7])};
}

}  // namespace pulsebay
