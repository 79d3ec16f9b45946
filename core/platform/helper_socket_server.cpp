#include "platform/helper_socket_server.hpp"

#include "platform/polkit_authority.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace pulsebay {

using asio::awaitable;
using asio::use_awaitable;
using Socket = asio::local::stream_protocol::socket;

namespace {

constexpr auto tuple = asio::experimental::as_tuple(use_awaitable);

bool stillConnected(int fd) {
  pollfd entry{fd, POLLRDHUP, 0};
  if (::poll(&entry, 1, 0) < 0) return false;
  return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0;
}

}  // namespace

std::optional<PeerCredentials> peerCredentials(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
    return std::nullopt;
  }
  return PeerCredentials{credentials.pid, credentials.uid, credentials.gid, std::nullopt};
}

struct HelperSocketServer::State : std::enable_shared_from_this<State> {
  State(asio::io_context& io, Acceptor acceptor, HelperCallHandler& handler, asio::thread_pool& workers)
      : io(io), acceptor(std::move(acceptor)), handler(handler), workers(workers) {}

  asio::io_context& io;
  Acceptor acceptor;
  HelperCallHandler& handler;
  asio::thread_pool& workers;

  awaitable<void> acceptLoop() {
    auto self = shared_from_this();
    while (acceptor.is_open()) {
      auto [error, socket] = co_await acceptor.async_accept(tuple);
      if (error) {
        if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        continue;  // a failed accept (out of descriptors, aborted client) doesn't stop the helper
      }
      asio::co_spawn(io, self->serve(std::move(socket)), asio::detached);
    }
  }

  awaitable<void> serve(Socket socket) {
    auto self = shared_from_this();
    auto credentials = peerCredentials(socket.native_handle());
    if (!credentials) co_return;
    credentials->startTime = PolkitAuthority::processStartTime(credentials->pid);
    const int fd = socket.native_handle();
    HelperPeer peer{*credentials, [fd] { return stillConnected(fd); }};
    for (;;) {
      unsigned char header[HelperWire::headerSize];
      auto [headerError, headerBytes] = co_await asio::async_read(socket, asio::buffer(header), tuple);
      if (headerError) co_return;
      const auto length = HelperWire::bodyLength(header);
      if (!length) co_return;
      std::string body(*length, '\0');
      auto [bodyError, bodyBytes] = co_await asio::async_read(socket, asio::buffer(body), tuple);
      if (bodyError) co_return;
      const auto call = HelperWire::decodeCall(body);
      if (!call) co_return;

      // The handler may wait on an authorisation prompt: run it off the loop, resume here.
      auto reply = co_await asio::co_spawn(
          workers,
          [this, &call, &peer]() -> awaitable<std::optional<std::string>> { co_return handler.handle(*call, peer); },
          use_awaitable);
      const auto framed = HelperWire::frame(HelperWire::encode(HelperReply{call->id, std::move(reply)}));
      if (!framed) co_return;  // a reply that can't be framed: the client sees the connection end
      auto [writeError, written] = co_await asio::async_write(socket, asio::buffer(*framed), tuple);
      if (writeError) co_return;
    }
  }
};

HelperSocketServer::HelperSocketServer(asio::io_context& io, Acceptor acceptor, HelperCallHandler& handler,
                                       asio::thread_pool& workers)
    : state_(std::make_shared<State>(io, std::move(acceptor), handler, workers)) {}

HelperSocketServer::~HelperSocketServer() { stop(); }

void HelperSocketServer::start() { asio::co_spawn(state_->io, state_->acceptLoop(), asio::detached); }

void HelperSocketServer::stop() {
  asio::error_code ignored;
  state_->acceptor.close(ignored);
}

HelperSocketServer::Acceptor HelperSocketServer::bind(asio::io_context& io, const std::string& path) {
  ::unlink(path.c_str());
  Acceptor acceptor(io);
  const asio::local::stream_protocol::endpoint endpoint(path);
  acceptor.open(endpoint.protocol());
  acceptor.bind(endpoint);
  acceptor.listen();
  return acceptor;
}

std::optional<HelperSocketServer::Acceptor> HelperSocketServer::fromSystemd(asio::io_context& io) {
  if (sd_listen_fds(1) < 1) return std::nullopt;
  const int fd = SD_LISTEN_FDS_START;
  return Acceptor(io, asio::local::stream_protocol(), fd);
}

}  // namespace pulsebay
