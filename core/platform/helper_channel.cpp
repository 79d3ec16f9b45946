#include "platform/helper_channel.hpp"

#include <sys/stat.h>

#include <cstring>
#include <deque>
#include <filesystem>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "platform/helper_socket_server.hpp"

namespace pulsebay {

using asio::awaitable;
using asio::use_awaitable;

namespace {

constexpr auto tuple = asio::experimental::as_tuple(use_awaitable);

std::string sentence(std::string cause) {
  if (!cause.empty() && cause.back() != '.') cause += '.';
  return HelperChannel::unreachablePrefix + cause;
}

}  // namespace

struct HelperChannel::State : std::enable_shared_from_this<State> {
  struct Pending {
    explicit Pending(asio::any_io_executor executor) : timer(executor) {}
    asio::steady_timer timer;
    std::optional<HelperOutcome> outcome;
  };

  State(asio::any_io_executor executor, HelperChannelOptions options)
      : executor(executor), options(std::move(options)) {}

  asio::any_io_executor executor;
  HelperChannelOptions options;
  std::optional<asio::local::stream_protocol::socket> socket;
  std::uint64_t connection = 0;  // counts connections, so a stale reader can tell it is stale
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, std::shared_ptr<Pending>> pending;
  std::deque<std::string> outbox;
  bool writing = false;
  // Set while a connect is under way; requests arriving meanwhile wait for it.
  std::shared_ptr<asio::steady_timer> connecting;

  // Completes one request, once; later completions are ignored.
  void complete(std::uint64_t id, HelperOutcome outcome) {
    const auto it = pending.find(id);
    if (it == pending.end()) return;
    auto entry = it->second;
    pending.erase(it);
    entry->outcome = std::move(outcome);
    entry->timer.cancel();
  }

  void failAll(const std::string& cause) {
    auto waiting = std::move(pending);
    pending.clear();
    for (auto& [id, entry] : waiting) {
      entry->outcome = HelperOutcome{false, sentence(cause)};
      entry->timer.cancel();
    }
  }

  void drop(const std::string& cause) {
    if (socket) {
      asio::error_code ignored;
      socket->close(ignored);
      socket.reset();
    }
    ++connection;
    outbox.clear();
    writing = false;
    failAll(cause);
  }

  // Empty when the peer is acceptable, else the cause.
  std::string checkPeer(int fd) const {
    const auto directory = std::filesystem::path(options.socketPath).parent_path();
    struct stat info {};
    if (::stat(directory.empty() ? "." : directory.c_str(), &info) != 0) {
      return std::string("can't check its socket's folder: ") + std::strerror(errno);
    }
    if (info.st_uid != options.expectedUid || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      return "its socket's folder isn't protected";
    }
    const auto credentials = peerCredentials(fd);
    if (!credentials) return "can't tell who is serving its socket";
    if (credentials->uid != options.expectedUid) return "its socket is served by another user";
    return {};
  }

  awaitable<std::string> connect() {
    asio::local::stream_protocol::socket fresh(executor);
    auto [error] = co_await fresh.async_connect(asio::local::stream_protocol::endpoint(options.socketPath), tuple);
    if (error) co_return error.message();
    if (auto cause = checkPeer(fresh.native_handle()); !cause.empty()) co_return cause;
    socket.emplace(std::move(fresh));
    ++connection;
    asio::co_spawn(executor, shared_from_this()->readLoop(connection), asio::detached);
    co_return std::string();
  }

  // Empty when connected, else the cause.
  awaitable<std::string> ensureConnected() {
    while (connecting) {
      auto waiter = connecting;
      co_await waiter->async_wait(tuple);
    }
    if (socket) co_return std::string();
    connecting = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
    auto cause = co_await connect();
    auto waiter = std::move(connecting);
    connecting.reset();
    waiter->cancel();
    co_return cause;
  }

  awaitable<void> readLoop(std::uint64_t generation) {
    auto self = shared_from_this();
    for (;;) {
      if (generation != connection || !socket) co_return;
      unsigned char header[HelperWire::headerSize];
      auto [headerError, n1] = co_await asio::async_read(*socket, asio::buffer(header), tuple);
      if (generation != connection) co_return;
      if (headerError) {
        drop(headerError == asio::error::eof ? "it closed the connection" : headerError.message());
        co_return;
      }
      const auto length = HelperWire::bodyLength(header);
      if (!length) {
        drop("it sent a malformed answer");
        co_return;
      }
      std::string body(*length, '\0');
      auto [bodyError, n2] = co_await asio::async_read(*socket, asio::buffer(body), tuple);
      if (generation != connection) co_return;
      if (bodyError) {
        drop(bodyError == asio::error::eof ? "it closed the connection" : bodyError.message());
        co_return;
      }
      const auto reply = HelperWire::decodeReply(body);
      if (!reply) {
        drop("it sent a malformed answer");
        co_return;
      }
      complete(reply->id, HelperOutcome{true, reply->reply});
    }
  }

  void send(std::string frame) {
    outbox.push_back(std::move(frame));
    if (!writing) asio::co_spawn(executor, shared_from_this()->writeLoop(connection), asio::detached);
  }

  awaitable<void> writeLoop(std::uint64_t generation) {
    auto self = shared_from_this();
    writing = true;
    while (generation == connection && socket && !outbox.empty()) {
      const std::string frame = outbox.front();
      auto [error, written] = co_await asio::async_write(*socket, asio::buffer(frame), tuple);
      if (generation != connection) co_return;
      if (error) {
        drop(error.message());
        co_return;
      }
      outbox.pop_front();
    }
    writing = false;
  }

  awaitable<HelperOutcome> request(HelperCallKind kind, std::vector<std::string> servers) {
    auto self = shared_from_this();
    if (auto cause = co_await ensureConnected(); !cause.empty()) co_return HelperOutcome{false, sentence(cause)};
    const HelperCall call{nextId++, kind, std::move(servers)};
    auto frame = HelperWire::frame(HelperWire::encode(call));
    if (!frame) co_return HelperOutcome{false, sentence("the request is too large")};

    auto entry = std::make_shared<Pending>(executor);
    entry->timer.expires_after(kind == HelperCallKind::version ? options.versionDeadline : options.changeDeadline);
    pending.emplace(call.id, entry);
    const auto sentOn = connection;
    send(std::move(*frame));
    co_await entry->timer.async_wait(tuple);
    if (!entry->outcome) {
      // Giving up closes the connection: the helper sees the client go and writes nothing more for
      // this request, and a late reply can't be taken for a later request's. Requests still waiting
      // on the same connection fail with the same cause; the next request connects anew.
      pending.erase(call.id);
      entry->outcome = HelperOutcome{false, sentence("it didn't answer in time")};
      if (sentOn == connection) drop("it didn't answer in time");
    }
    co_return *entry->outcome;
  }
};

HelperChannel::HelperChannel(asio::any_io_executor executor, HelperChannelOptions options)
    : state_(std::make_shared<State>(executor, std::move(options))) {}

HelperChannel::~HelperChannel() { state_->drop("the connection was closed"); }

asio::awaitable<HelperOutcome> HelperChannel::request(HelperCallKind call, std::vector<std::string> servers) {
  auto outcome = co_await state_->request(call, std::move(servers));
  co_return outcome;
}

void HelperChannel::close() { state_->drop("the connection was closed"); }

}  // namespace pulsebay
