#include "platform/helper_socket_server.hpp"

#include "platform/polkit_authority.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace pulsebay {

using asio::awaitable;
using asio::use_awaitable;
using Socket = asio::local::stream_protocol::socket;

namespace {

constexpr auto tuple = asio::experimental::as_tuple(use_awaitable);
constexpr std::string_view ellipsis = "\u2026";

bool stillConnected(int fd) {
  pollfd entry{fd, POLLRDHUP, 0};
  if (::poll(&entry, 1, 0) < 0) return false;
  return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0;
}

// Failures that say the system is short of something: accepting again at once would only spin.
bool isShortage(const asio::error_code& error) {
  const int code = error.value();
  return error.category() == asio::system_category() &&
         (code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM);
}

// `text` cut to at most `size` bytes without splitting a UTF-8 sequence.
std::string_view cutAtCharacter(std::string_view text, std::size_t size) {
  if (size >= text.size()) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  return text.substr(0, size);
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

bool HelperSocketServer::admits(const HelperServerLimits& limits, uid_t uid, std::size_t userConnections,
                                std::size_t total) {
  if (userConnections >= limits.connectionsPerUser) return false;
  std::size_t room = limits.connections;
  const auto keep = [&room](std::size_t slots) { room = room > slots ? room - slots : 0; };
  if (uid != 0) keep(limits.forRoot);
  if (uid != 0 && userConnections > 0) keep(limits.forNewcomers);
  return total < room;
}

std::optional<std::size_t> HelperSocketServer::toMakeRoom(const std::vector<Held>& held) {
  std::map<uid_t, std::size_t> count;
  for (const auto& connection : held) {
    if (connection.uid != 0) ++count[connection.uid];
  }
  std::optional<std::size_t> chosen;
  const auto before = [&](const Held& candidate, const Held& current) {
    const auto mine = count[candidate.uid], theirs = count[current.uid];
    return mine != theirs ? mine > theirs : candidate.waits < current.waits;
  };
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (held[i].uid == 0 || count[held[i].uid] < 2) continue;
    if (!chosen || before(held[i], held[*chosen])) chosen = i;
  }
  return chosen;
}

std::string HelperSocketServer::replyFrame(std::uint64_t id, std::optional<std::string> reply) {
  for (;;) {
    const std::string body = HelperWire::encode(HelperReply{id, reply});
    if (auto framed = HelperWire::frame(body)) return std::move(*framed);
    // Too long: drop at least the excess (escapes may make it more), then try again.
    const std::size_t excess = body.size() - HelperWire::maxFrameBody + ellipsis.size();
    const std::string_view text = *reply;
    const std::size_t keep = text.size() > excess ? text.size() - excess : 0;
    reply = std::string(cutAtCharacter(text, keep)) + std::string(ellipsis);
  }
}

struct HelperSocketServer::Connection : std::enable_shared_from_this<Connection> {
  using Clock = asio::steady_timer::clock_type;

  Connection(Socket socket, PeerCredentials credentials, const HelperServerLimits& limits)
      : socket(std::move(socket)),
        deadline(this->socket.get_executor()),
        drained(this->socket.get_executor()),
        credentials(credentials),
        limits(limits) {}

  Socket socket;
  asio::steady_timer deadline;
  // Wakes the reader when replies have been taken (or the connection closed).
  asio::steady_timer drained;
  PeerCredentials credentials;
  const HelperServerLimits limits;
  std::deque<std::string> outbox;
  std::size_t outboxBytes = 0;
  bool writing = false;
  bool midFrame = false;
  Clock::time_point frameDeadline;
  Clock::time_point writeDeadline;
  // Requests read whose reply isn't written yet.
  std::size_t pending = 0;
  // What to run once the client has gone, by key.
  std::map<std::uint64_t, std::function<void()>> whenGone;
  std::uint64_t nextWatch = 0;
  // Read from the handler's threads, which must not touch the socket itself.
  std::atomic<bool> open{true};

  void close() {
    open = false;
    asio::error_code ignored;
    socket.close(ignored);
    deadline.cancel();
    drained.cancel();
  }

  // The earliest limit that applies: a reply in progress must move within `sendTime`, a frame begun
  // must be finished within `frameTime`; with neither and nothing pending the idle limit runs.
  void rearm() {
    auto at = Clock::time_point::max();
    if (writing) at = std::min(at, writeDeadline);
    if (midFrame) at = std::min(at, frameDeadline);
    if (!writing && !midFrame && pending == 0) at = Clock::now() + limits.idle;
    deadline.expires_at(at);
  }

  bool full() const {
    return pending >= limits.pendingPerConnection || outboxBytes >= limits.unsentBytes;
  }

  awaitable<void> watch() {
    auto self = shared_from_this();
    while (socket.is_open()) {
      co_await deadline.async_wait(tuple);
      if (socket.is_open() && deadline.expiry() <= Clock::now()) close();
    }
  }

  void send(std::string frame) {
    outboxBytes += frame.size();
    outbox.push_back(std::move(frame));
    if (!writing) asio::co_spawn(socket.get_executor(), writeAll(), asio::detached);
  }

  awaitable<void> writeAll() {
    auto self = shared_from_this();
    writing = true;
    while (!outbox.empty() && socket.is_open()) {
      writeDeadline = Clock::now() + limits.sendTime;
      rearm();
      auto [error, written] = co_await asio::async_write(socket, asio::buffer(outbox.front()), tuple);
      outboxBytes -= outbox.front().size();
      outbox.pop_front();
      if (error) {
        close();
        break;
      }
      // Its request is answered only now; the reader may go on.
      --pending;
      drained.cancel();
    }
    writing = false;
    if (socket.is_open()) rearm();
  }
};

struct HelperSocketServer::State : std::enable_shared_from_this<State> {
  State(asio::io_context& io, Acceptor acceptor, HelperCallHandler& handler, HelperServerLimits limits)
      : io(io), acceptor(std::move(acceptor)), handler(handler), limits(limits), pause(io) {}

  asio::io_context& io;
  Acceptor acceptor;
  HelperCallHandler& handler;
  const HelperServerLimits limits;
  asio::steady_timer pause;
  std::map<uid_t, std::size_t> perUser;
  std::size_t total = 0;
  std::set<std::shared_ptr<Connection>> connections;

  awaitable<void> acceptLoop() {
    auto self = shared_from_this();
    asio::error_code ignored;
    acceptor.non_blocking(true, ignored);
    while (acceptor.is_open()) {
      auto [error, socket] = co_await acceptor.async_accept(tuple);
      if (error) {
        if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        if (isShortage(error)) {
          // The pending client stays in the backlog until a descriptor frees up.
          pause.expires_after(limits.acceptPause);
          co_await pause.async_wait(tuple);
        }
        continue;  // an aborted client doesn't stop the helper
      }
      admit(std::move(socket));
      // Every other client already waiting too: taking one per wake-up lets a few connect/close loops
      // fill the backlog, and real clients then fail to connect. The loop's other work goes on
      // between batches.
      for (std::size_t taken = 1; taken < acceptBatch && acceptor.is_open(); ++taken) {
        asio::error_code more;
        auto next = acceptor.accept(more);
        if (more) break;  // nobody else waiting, or a failure the next wait handles
        admit(std::move(next));
      }
    }
  }

  static constexpr std::size_t acceptBatch = 256;

  void admit(Socket socket) {
    // A client that already left (what a connect/close loop leaves in the queue) is dropped before
    // anything is spent on it, so the clients waiting in line behind a flood of them get in sooner.
    // One that only shut down its sending side is still served.
    pollfd entry{socket.native_handle(), POLLRDHUP, 0};
    if (::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP) != 0) return;
    auto credentials = peerCredentials(socket.native_handle());
    if (!credentials) return;
    const uid_t uid = credentials->uid;
    // A refused client is closed as its socket goes out of scope.
    if (!admitsNow(uid) && !(releaseHungUp() && admitsNow(uid)) &&
        !(uid != 0 && heldBy(uid) == 0 && makeRoomForNewcomer() && admitsNow(uid))) {
      return;
    }
    auto& mine = perUser[credentials->uid];
    ++mine;
    ++total;
    credentials->startTime = PolkitAuthority::processStartTime(credentials->pid);
    auto connection = std::make_shared<Connection>(std::move(socket), *credentials, limits);
    connections.insert(connection);
    connection->rearm();
    asio::co_spawn(io, connection->watch(), asio::detached);
    asio::co_spawn(io, serve(connection), asio::detached);
  }

  std::size_t heldBy(uid_t uid) const {
    const auto user = perUser.find(uid);
    return user == perUser.end() ? 0 : user->second;
  }

  bool admitsNow(uid_t uid) const { return admits(limits, uid, heldBy(uid), total); }

  // Connections whose client has gone but whose end of stream isn't read yet still count: a client
  // that closes one connection and opens the next at once would find its old one in the way.
  // Releases them all (one poll); true when there were any.
  bool releaseHungUp() {
    std::vector<pollfd> entries;
    std::vector<std::shared_ptr<Connection>> polled;
    for (const auto& connection : connections) {
      if (!connection->socket.is_open()) continue;
      entries.push_back({connection->socket.native_handle(), POLLRDHUP, 0});
      polled.push_back(connection);
    }
    if (entries.empty() || ::poll(entries.data(), entries.size(), 0) <= 0) return false;
    bool any = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if ((entries[i].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
      release(polled[i]);
      any = true;
    }
    return any;
  }

  // A user with no connection finds every slot taken: a connection of the user holding the most is
  // closed for it, whatever it is doing. Sparing busy ones would let users whose clients send and
  // never read, or stall mid-frame, keep every slot: the helper closes those in time, but they
  // reconnect at once.
  bool makeRoomForNewcomer() {
    std::vector<Held> held;
    std::vector<std::shared_ptr<Connection>> open;
    for (const auto& connection : connections) {
      using enum Held::Waits;
      const auto waits = connection->midFrame || connection->writing || connection->full() ? forClient
                         : connection->pending > 0                                          ? forHelper
                                                                                             : forNothing;
      held.push_back({connection->credentials.uid, waits});
      open.push_back(connection);
    }
    const auto victim = toMakeRoom(held);
    if (!victim) return false;
    release(open[*victim]);
    return true;
  }

  void release(const std::shared_ptr<Connection>& connection) {
    connection->close();
    auto watchers = std::move(connection->whenGone);
    connection->whenGone.clear();
    for (auto& [key, gone] : watchers) gone();
    if (connections.erase(connection) == 0) return;
    --total;
    const auto user = perUser.find(connection->credentials.uid);
    if (user != perUser.end() && --user->second == 0) perUser.erase(user);
  }

  awaitable<void> serve(std::shared_ptr<Connection> connection) {
    auto self = shared_from_this();
    co_await readRequests(connection);
    release(connection);
  }

  // What the handler learns of a connection's client.
  HelperPeer peerOf(const std::shared_ptr<Connection>& connection) {
    const int fd = connection->socket.native_handle();
    const std::weak_ptr weak(connection);
    return HelperPeer{connection->credentials,
                      [fd, weak] {
                        const auto alive = weak.lock();
                        return alive && alive->open && stillConnected(fd);
                      },
                      [this, weak](std::function<void()> gone) -> HelperPeer::Forget {
                        const auto alive = weak.lock();
                        if (!alive || !alive->socket.is_open()) {
                          asio::post(io, std::move(gone));
                          return [] {};
                        }
                        const auto key = alive->nextWatch++;
                        alive->whenGone.emplace(key, std::move(gone));
                        return [weak, key] {
                          if (const auto connection = weak.lock()) connection->whenGone.erase(key);
                        };
                      }};
  }

  awaitable<void> readRequests(const std::shared_ptr<Connection>& connection) {
    auto& socket = connection->socket;
    const HelperPeer peer = peerOf(connection);
    for (;;) {
      // Replies the client hasn't taken yet hold up its next request.
      while (connection->full() && socket.is_open()) {
        connection->drained.expires_at(asio::steady_timer::time_point::max());
        co_await connection->drained.async_wait(tuple);
      }
      unsigned char header[HelperWire::headerSize];
      auto [firstError, firstBytes] = co_await socket.async_read_some(asio::buffer(header), tuple);
      if (firstError) co_return;
      connection->midFrame = true;
      connection->frameDeadline = Connection::Clock::now() + limits.frameTime;
      connection->rearm();
      if (firstBytes < sizeof header) {
        auto [restError, restBytes] =
            co_await asio::async_read(socket, asio::buffer(header + firstBytes, sizeof header - firstBytes), tuple);
        if (restError) co_return;
      }
      const auto length = HelperWire::bodyLength(header);
      if (!length) co_return;
      std::string body(*length, '\0');
      auto [bodyError, bodyBytes] = co_await asio::async_read(socket, asio::buffer(body), tuple);
      if (bodyError) co_return;
      const auto call = HelperWire::decodeCall(body);
      if (!call) co_return;

      connection->midFrame = false;
      ++connection->pending;
      connection->rearm();
      auto answered = std::make_shared<std::atomic<bool>>(false);
      const auto id = call->id;
      // The reply may come on any thread; the connection is only touched, and let go, on the loop.
      handler.handle(*call, peer, [this, self = shared_from_this(), weak = std::weak_ptr(connection), answered,
                                   id](std::optional<std::string> reply) {
        if (answered->exchange(true)) return;
        asio::post(io, [this, self, weak, id, reply = std::move(reply)]() mutable {
          const auto connection = weak.lock();
          if (!connection || !connection->socket.is_open()) return;
          connection->send(replyFrame(id, std::move(reply)));
        });
      });
    }
  }

  void stop() {
    asio::error_code ignored;
    acceptor.close(ignored);
    pause.cancel();
    for (const auto& connection : std::set(connections)) release(connection);
  }
};

HelperSocketServer::HelperSocketServer(asio::io_context& io, Acceptor acceptor, HelperCallHandler& handler,
                                       HelperServerLimits limits)
    : state_(std::make_shared<State>(io, std::move(acceptor), handler, limits)) {}

HelperSocketServer::~HelperSocketServer() {
  asio::error_code ignored;
  state_->acceptor.close(ignored);
}

void HelperSocketServer::start() { asio::co_spawn(state_->io, state_->acceptLoop(), asio::detached); }

void HelperSocketServer::stop() { state_->stop(); }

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
