// The helper's socket loop fed a byte stream from a local client: whatever arrives, every answer it
// writes is a whole reply frame to a request the client made, and the connection ends.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include <asio/io_context.hpp>

#include "platform/helper_socket_server.hpp"
#include "platform/helper_wire.hpp"
#include "fuzz_check.hpp"

using namespace pulsebay;

namespace {

// Answers every request at once: `version` with a sentence, the others with success.
class Answering : public HelperCallHandler {
 public:
  void handle(const HelperCall& call, const HelperPeer&, Reply reply) override {
    requested.insert(call.id);
    reply(call.call == HelperCallKind::version ? std::optional<std::string>("1") : std::nullopt);
  }
  std::set<std::uint64_t> requested;
};

struct Loop {
  Loop() {
    path = (std::filesystem::temp_directory_path() / ("pulsebay-helper-fuzz-" + std::to_string(getpid()))).string();
    HelperServerLimits limits;
    limits.idle = std::chrono::milliseconds(200);
    limits.frameTime = std::chrono::milliseconds(200);
    server = std::make_unique<HelperSocketServer>(io, HelperSocketServer::bind(io, path), handler, limits);
    server->start();
  }
  ~Loop() {
    server->stop();
    std::filesystem::remove(path);
  }
  asio::io_context io;
  Answering handler;
  std::string path;
  std::unique_ptr<HelperSocketServer> server;
};

int connectTo(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Loop loop;
  loop.handler.requested.clear();
  const int fd = connectTo(loop.path);
  FUZZ_CHECK(fd >= 0);

  // Send everything (serving the loop while the socket buffer is full), then end the stream.
  std::size_t sent = 0;
  std::string received;
  char buffer[8192];
  bool ended = false;
  for (int round = 0; round < 100000 && !ended; ++round) {
    if (sent < size) {
      const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
      if (n > 0) sent += std::size_t(n);
      if (n < 0 && errno != EAGAIN) sent = size;  // the helper closed the connection
      if (sent == size) shutdown(fd, SHUT_WR);
    } else if (size == 0 && round == 0) {
      shutdown(fd, SHUT_WR);
    }
    loop.io.poll();
    while (true) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        received.append(buffer, std::size_t(n));
        continue;
      }
      if (n == 0 || (n < 0 && errno != EAGAIN)) ended = sent == size || n < 0;
      break;
    }
    if (!ended) {
      pollfd wait{fd, POLLIN, 0};
      poll(&wait, 1, 1);
    }
  }
  close(fd);
  FUZZ_CHECK(ended);

  // Whole reply frames, each answering one of the requests.
  std::string_view rest = received;
  while (!rest.empty()) {
    FUZZ_CHECK(rest.size() >= HelperWire::headerSize);
    unsigned char header[HelperWire::headerSize];
    std::memcpy(header, rest.data(), HelperWire::headerSize);
    const auto length = HelperWire::bodyLength(header);
    FUZZ_CHECK(length && rest.size() >= HelperWire::headerSize + *length);
    const auto reply = HelperWire::decodeReply(rest.substr(HelperWire::headerSize, *length));
    FUZZ_CHECK(reply && loop.handler.requested.count(reply->id) == 1);
    rest.remove_prefix(HelperWire::headerSize + *length);
  }
  return 0;
}
