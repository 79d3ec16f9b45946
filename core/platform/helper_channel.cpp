#include "platform/helper_channel.hpp"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/posix/stream_descriptor.hpp>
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

using Clock = std::chrono::steady_clock;

// A connected socket, or the error that stopped it.
struct Connected {
  int fd = -1;
  int error = 0;
};

// A blocking connect that waits for room in the listener's queue, on a thread of its own. The
// kernel lines such connects up and lets one in each time the helper takes a client, so under a
// flood of connect/close loops a waiting client still gets its turn, where a non-blocking one fails
// at once while the queue is full and can only guess when to try again. The thread touches nothing
// but this: it may outlive the channel, and then closes what it connected.
struct QueueWait {
  std::mutex mutex;
  Connected result;
  bool taken = false;
  int done = -1;  // eventfd, written once `result` is in

  ~QueueWait() {
    if (!taken && result.fd >= 0) ::close(result.fd);
    if (done >= 0) ::close(done);
  }

  void run(sockaddr_un address, Clock::time_point deadline) {
    Connected outcome;
    outcome.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (outcome.fd < 0) {
      outcome.error = errno;
    } else {
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
          outcome.error = EAGAIN;
          break;
        }
        // A send timeout bounds how long a blocking connect waits for room.
        timeval limit{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
        ::setsockopt(outcome.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (::connect(outcome.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
        outcome.error = errno;
        if (outcome.error != EINTR) break;
        outcome.error = 0;
      }
      if (outcome.error != 0) {
        ::close(outcome.fd);
        outcome.fd = -1;
      }
    }
    {
      const std::lock_guard lock(mutex);
      result = outcome;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(done, &one, sizeof one);
  }

  Connected take() {
    const std::lock_guard lock(mutex);
    taken = true;
    return result;
  }
};

// Connects to `path`: at once while the listener's queue has room, else waiting in line for it
// until `deadline`.
awaitable<Connected> connectInLine(asio::any_io_executor executor, const std::string& path, Clock::time_point deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) co_return Connected{-1, ENAMETOOLONG};
  std::memcpy(address.sun_path, path.data(), path.size());

  Connected first;
  first.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (first.fd < 0) co_return Connected{-1, errno};
  if (::connect(first.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) co_return first;
  first.error = errno;
  ::close(first.fd);
  // A Unix socket refuses a non-blocking connect with EAGAIN only while the queue is full.
  if (first.error != EAGAIN) co_return Connected{-1, first.error};

  auto wait = std::make_shared<QueueWait>();
  wait->done = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wait->done < 0) co_return Connected{-1, errno};
  const int watched = ::dup(wait->done);
  if (watched < 0) co_return Connected{-1, errno};
  asio::posix::stream_descriptor done(executor, watched);
  try {
    std::thread([wait, address, deadline] { wait->run(address, deadline); }).detach();
  } catch (const std::system_error&) {
    co_return Connected{-1, EAGAIN};
  }
  auto [error] = co_await done.async_wait(asio::posix::stream_descriptor::wait_read, tuple);
  if (error) co_return Connected{-1, error.value()};
  co_return wait->take();
}

}  // namespace

struct HelperChannel::State : std::enable_shared_from_this<State> {
  struct Pending {
    explicit Pending(asio::any_io_executor executor) : timer(executor) {}
    asio::steady_timer timer;
    std::optional<HelperOutcome> outcome;
    // Whether the whole request reached the socket, and whether the helper turned it away: ended the
    // connection without having taken it, so that sending it again can't make it count twice.
    bool written = false;
    bool turnedAway = false;
  };

  // How a connection ended, for the requests still waiting on it.
  enum class Ending {
    ours,       // given up or closed here, or the helper's answer made no sense: nothing is tried again
    closed,     // the helper closed it: a request not yet wholly sent wasn't taken
    reset,      // the helper reset it, unread bytes and all (as when it refuses a connection)
  };

  State(asio::any_io_executor executor, HelperChannelOptions options)
      : executor(executor), options(std::move(options)) {}

  asio::any_io_executor executor;
  HelperChannelOptions options;
  std::optional<asio::local::stream_protocol::socket> socket;
  std::uint64_t connection = 0;  // counts connections, so a stale reader can tell it is stale
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, std::shared_ptr<Pending>> pending;
  std::deque<std::pair<std::uint64_t, std::string>> outbox;  // request id, frame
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

  void failAll(const std::string& cause, Ending ending) {
    auto waiting = std::move(pending);
    pending.clear();
    for (auto& [id, entry] : waiting) {
      entry->outcome = HelperOutcome{false, sentence(cause)};
      entry->turnedAway = ending == Ending::reset || (ending == Ending::closed && !entry->written);
      entry->timer.cancel();
    }
  }

  // A failed read or write: how it ended the connection.
  static Ending endingOf(const asio::error_code& error) {
    if (error == asio::error::eof) return Ending::closed;
    if (error == asio::error::connection_reset || error == asio::error::broken_pipe) return Ending::reset;
    return Ending::ours;
  }

  void drop(const std::string& cause, Ending ending = Ending::ours) {
    if (socket) {
      asio::error_code ignored;
      socket->close(ignored);
      socket.reset();
    }
    ++connection;
    outbox.clear();
    writing = false;
    failAll(cause, ending);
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

  // Why no connection was made: no cause when one was; `refused` when the socket is there but
  // nobody took the connection (the helper restarting, say), which is worth trying again.
  struct Unconnected {
    std::string cause;
    bool refused = false;
  };

  awaitable<Unconnected> connect(Clock::time_point deadline) {
    const auto connected = co_await connectInLine(executor, options.socketPath, deadline);
    if (connected.error == EAGAIN) co_return Unconnected{"it was too busy to take the connection in time"};
    if (connected.fd < 0) {
      co_return Unconnected{std::system_category().message(connected.error), connected.error == ECONNREFUSED};
    }
    asio::local::stream_protocol::socket fresh(executor);
    asio::error_code assignError;
    fresh.assign(asio::local::stream_protocol(), connected.fd, assignError);
    if (assignError) {
      ::close(connected.fd);
      co_return Unconnected{assignError.message()};
    }
    if (auto cause = checkPeer(fresh.native_handle()); !cause.empty()) co_return Unconnected{cause};
    socket.emplace(std::move(fresh));
    ++connection;
    asio::co_spawn(executor, shared_from_this()->readLoop(connection), asio::detached);
    co_return Unconnected{};
  }

  // No cause when connected (waiting for room in the helper's queue until `deadline`).
  awaitable<Unconnected> ensureConnected(Clock::time_point deadline) {
    while (connecting) {
      auto waiter = connecting;
      co_await waiter->async_wait(tuple);
    }
    if (socket) co_return Unconnected{};
    connecting = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
    auto cause = co_await connect(deadline);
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
        drop(headerError == asio::error::eof ? "it closed the connection" : headerError.message(),
             endingOf(headerError));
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
        drop(bodyError == asio::error::eof ? "it closed the connection" : bodyError.message(),
             endingOf(bodyError));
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

  void send(std::uint64_t id, std::string frame) {
    outbox.emplace_back(id, std::move(frame));
    if (!writing) asio::co_spawn(executor, shared_from_this()->writeLoop(connection), asio::detached);
  }

  awaitable<void> writeLoop(std::uint64_t generation) {
    auto self = shared_from_this();
    writing = true;
    while (generation == connection && socket && !outbox.empty()) {
      const auto [id, frame] = outbox.front();
      auto [error, written] = co_await asio::async_write(*socket, asio::buffer(frame), tuple);
      if (generation != connection) co_return;
      if (error) {
        drop(error.message(), endingOf(error));
        co_return;
      }
      if (const auto it = pending.find(id); it != pending.end()) it->second->written = true;
      outbox.pop_front();
    }
    writing = false;
  }

  // A request's outcome, and whether the helper turned it away unread.
  struct Attempt {
    HelperOutcome outcome;
    bool turnedAway = false;
  };

  awaitable<Attempt> attempt(HelperCallKind kind, std::vector<std::string> servers, Clock::time_point deadline) {
    if (auto failed = co_await ensureConnected(deadline); !failed.cause.empty()) {
      co_return Attempt{HelperOutcome{false, sentence(failed.cause)}, failed.refused};
    }
    const HelperCall call{nextId++, kind, std::move(servers)};
    auto frame = HelperWire::frame(HelperWire::encode(call));
    if (!frame) co_return Attempt{HelperOutcome{false, sentence("the request is too large")}};

    auto entry = std::make_shared<Pending>(executor);
    entry->timer.expires_at(deadline);
    pending.emplace(call.id, entry);
    const auto sentOn = connection;
    send(call.id, std::move(*frame));
    co_await entry->timer.async_wait(tuple);
    if (!entry->outcome) {
      // Giving up closes the connection: the helper sees the client go and writes nothing more for
      // this request, and a late reply can't be taken for a later request's. Requests still waiting
      // on the same connection fail with the same cause; the next request connects anew.
      pending.erase(call.id);
      entry->outcome = HelperOutcome{false, sentence("it didn't answer in time")};
      if (sentOn == connection) drop("it didn't answer in time");
    }
    co_return Attempt{*entry->outcome, entry->turnedAway};
  }

  // Counts close() calls: a request waiting to try again stops when the channel is closed.
  std::uint64_t closes = 0;

  void close(const std::string& cause) {
    ++closes;
    drop(cause);
  }

  awaitable<HelperOutcome> request(HelperCallKind kind, std::vector<std::string> servers) {
    auto self = shared_from_this();
    // The deadline counts from now: waiting for room in the helper's queue is part of it.
    const auto deadline =
        Clock::now() + (kind == HelperCallKind::version ? options.versionDeadline : options.changeDeadline);
    // A helper that turned the request away (refused the connection, or reset or closed it before
    // taking the request) is asked again on a new connection, after a pause that grows each time,
    // while the deadline allows: one that was out of room for us, or restarting, takes it a moment
    // later. Every call is safe to send again, as the helper never had it.
    const auto closesBefore = closes;
    auto pause = std::chrono::milliseconds(10);
    for (;;) {
      auto [outcome, turnedAway] = co_await attempt(kind, servers, deadline);
      if (!turnedAway || closes != closesBefore || Clock::now() + pause >= deadline) co_return outcome;
      asio::steady_timer wait(executor, pause);
      co_await wait.async_wait(tuple);
      pause = std::min(pause * 2, std::chrono::milliseconds(250));
    }
  }
};

HelperChannel::HelperChannel(asio::any_io_executor executor, HelperChannelOptions options)
    : state_(std::make_shared<State>(executor, std::move(options))) {}

HelperChannel::~HelperChannel() { state_->close("the connection was closed"); }

asio::awaitable<HelperOutcome> HelperChannel::request(HelperCallKind call, std::vector<std::string> servers) {
  auto outcome = co_await state_->request(call, std::move(servers));
  co_return outcome;
}

void HelperChannel::close() { state_->close("the connection was closed"); }

}  // namespace pulsebay
