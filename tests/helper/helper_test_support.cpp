/*
 * Runs a helper socket server on a background thread and talks to it over plain blocking Unix
 * sockets. The client functions build on one another: ask opens a connection, exchange sends one
 * frame on it, and receive reads the length header and then the body. Failures come back as -1,
 * false or an absent reply, so the calling test decides what they mean. The flooding client leaves
 * its replies unread.
 */
#include "helper/helper_test_support.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include <asio/post.hpp>

namespace pulsebay::helper::testing {

ServedSocket::ServedSocket(HelperCallHandler& handler, HelperServerLimits limits)
    : ServedSocket(std::make_unique<HelperLoop>(), nullptr, handler, limits) {}

ServedSocket::ServedSocket(HelperLoop& loop, HelperCallHandler& handler, HelperServerLimits limits)
    : ServedSocket(nullptr, &loop, handler, limits) {}

// Both public constructors end here, with exactly one of own and loop set. ownLoop_ is declared
// before loop_, so it is already filled when loop_ binds to it.
ServedSocket::ServedSocket(std::unique_ptr<HelperLoop> own, HelperLoop* loop, HelperCallHandler& handler,
                           HelperServerLimits limits)
    : path((dir.path() / "helper.sock").string()),
      ownLoop_(std::move(own)),
      loop_(loop != nullptr ? *loop : *ownLoop_),
      work_(loop_.io.get_executor()) {
  // Binding and starting come before the thread exists, so neither runs alongside a handler of
  // this loop.
  server_.emplace(loop_.io, HelperSocketServer::bind(loop_.io, path), handler, limits);
  server_->start();
  thread_ = std::thread([this] { loop_.io.run(); });
}

ServedSocket::~ServedSocket() {
  asio::post(loop_.io, [this] { server_->stop(); });
  work_.reset();
  loop_.io.stop();
  thread_.join();
  loop_.workers.join();
  // Destroyed only after the loop thread and the workers have been joined, so neither can still be
  // using it.
  server_.reset();
}

int connectTo(const std::string& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

namespace {

bool readExactly(int fd, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const auto count = ::read(fd, buffer + done, size - done);
    // Zero means end of stream and a negative count an error or the receive limit. That limit
    // applies to each read, so a reply arriving in pieces may take longer in total.
    if (count <= 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace

std::optional<HelperReply> exchange(int fd, const HelperCall& call) {
  const auto framed = HelperWire::frame(HelperWire::encode(call));
  // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end the
  // test process.
  if (!framed || ::send(fd, framed->data(), framed->size(), MSG_NOSIGNAL) != static_cast<ssize_t>(framed->size())) {
    return std::nullopt;
  }
  return receive(fd);
}

std::optional<HelperReply> receive(int fd) {
  unsigned char header[HelperWire::headerSize];
  if (!readExactly(fd, reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  const auto length = HelperWire::bodyLength(header);
  if (!length) return std::nullopt;
  std::string body(*length, '\0');
  if (!readExactly(fd, body.data(), body.size())) return std::nullopt;
  return HelperWire::decodeReply(body);
}

std::optional<HelperReply> ask(const std::string& socketPath, const HelperCall& call) {
  const int fd = connectTo(socketPath);
  if (fd < 0) return std::nullopt;
  auto reply = exchange(fd, call);
  ::close(fd);
  return reply;
}

std::size_t floodWithoutReading(int fd, const HelperCall& call, std::size_t most) {
  const auto frame = *HelperWire::frame(HelperWire::encode(call));
  // Many frames a write: small writes would fill the socket with per-write overhead instead.
  const std::size_t perChunk = 2048;
  std::string chunk;
  for (std::size_t i = 0; i < perChunk; ++i) chunk += frame;
  timeval limit{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::size_t bytes = 0;
  while (bytes < most * frame.size()) {
    // The last chunk is trimmed to the bytes still owed: with most at 200000, 97 full chunks carry
    // 198656 frames and the next carries 1344.
    const auto count = ::send(fd, chunk.data(), std::min(chunk.size(), most * frame.size() - bytes), MSG_NOSIGNAL);
    if (count <= 0) break;
    bytes += static_cast<std::size_t>(count);
    if (static_cast<std::size_t>(count) < chunk.size()) break;  // the limit passed mid-write
  }
  // Rounds down, so a frame cut off partway isn't counted.
  return bytes / frame.size();
}

bool waitForSocket(const std::string& socketPath, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Checked before each try, so a limit of zero returns false without connecting.
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = connectTo(socketPath);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace pulsebay::helper::testing
