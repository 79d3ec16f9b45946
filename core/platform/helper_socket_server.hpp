#pragma once
// The helper's side of its Unix socket: accepts clients, reads framed requests from each and hands
// them to the handler, which answers each exactly once, possibly later and out of order (a request
// waiting for authorisation doesn't hold up a `version` on the same connection). Anything malformed
// closes that connection only. A request counts against its connection until its reply is written:
// a client that doesn't read its replies stops being read, and is closed when it takes none for a
// while, so no client can make the helper hold more than a few replies for it. Every client waiting
// to connect is accepted at each wake-up. Connections are bounded per user and in total, with slots
// that only root, or only a user with no connection yet, may take; when even those are gone, a user
// with no connection gets one of the user holding the most, whatever that one is doing, and the
// total leaves room for every local user to hold one. So no set of other users can shut one out,
// and none can take a user's only connection. A connection that sits idle, or dribbles a frame, is
// closed; when descriptors run out the accept loop pauses instead of spinning.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>

#include "platform/helper_wire.hpp"

namespace pulsebay {

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  // When the connection was accepted (clock ticks since boot); absent when unknown. A request
  // is authorised for that process only, not for a later one given the same pid.
  std::optional<std::uint64_t> startTime;
};

// The client a request came from: its kernel-reported credentials, and whether it is still there.
struct HelperPeer {
  using Forget = std::function<void()>;

  PeerCredentials credentials;
  std::function<bool()> isConnected;
  // Call on the server's loop: runs `gone` there once the client has left or its connection was
  // closed; the function returned, called on the loop, forgets it. Empty where nobody watches.
  std::function<Forget(std::function<void()> gone)> whenGone;
};

class HelperCallHandler {
 public:
  // Takes the reply: absent on success, or one sentence (for `version`, the protocol version).
  // May be called from any thread; calls after the first are ignored.
  using Reply = std::function<void(std::optional<std::string>)>;

  virtual ~HelperCallHandler() = default;
  // Runs on the server's loop and must not block: slow work goes elsewhere and replies later.
  virtual void handle(const HelperCall& call, const HelperPeer& peer, Reply reply) = 0;
};

struct HelperServerLimits {
  std::size_t connectionsPerUser = 8;
  // Enough for well over a hundred users to hold one connection each, so a user with none can always
  // be given one of a user holding more.
  std::size_t connections = 128;
  // Of `connections`, the last `forRoot` are root's only; before those, `forNewcomers` are kept for
  // users who have no connection yet.
  std::size_t forRoot = 8;
  std::size_t forNewcomers = 8;
  // Requests of one connection whose reply isn't written yet, and the bytes of replies waiting to be
  // written: at either limit the connection isn't read until the client has taken some replies.
  std::size_t pendingPerConnection = 4;
  std::size_t unsentBytes = 16 * 1024;
  // A connection whose reply makes no progress for this long is closed (its client doesn't read).
  std::chrono::milliseconds sendTime = std::chrono::seconds(10);
  // A connection with nothing pending and no frame begun is closed after `idle`; a frame must be
  // complete within `frameTime` of its first byte.
  std::chrono::milliseconds idle = std::chrono::seconds(10);
  std::chrono::milliseconds frameTime = std::chrono::seconds(5);
  // The pause after an accept failed for want of descriptors or memory.
  std::chrono::milliseconds acceptPause = std::chrono::milliseconds(200);
};

class HelperSocketServer {
 public:
  using Acceptor = asio::local::stream_protocol::acceptor;

  HelperSocketServer(asio::io_context& io, Acceptor acceptor, HelperCallHandler& handler,
                     HelperServerLimits limits = {});
  ~HelperSocketServer();

  // Starts accepting on the io_context.
  void start();
  // Stops accepting and closes every connection. Call it on the io_context's thread.
  void stop();

  // A listening socket bound at `path` (an old socket file there is replaced).
  static Acceptor bind(asio::io_context& io, const std::string& path);
  // The socket systemd passed (LISTEN_FDS), or absent when started otherwise.
  static std::optional<Acceptor> fromSystemd(asio::io_context& io);

  // Whether a user who has `userConnections` open may open another while `total` are open: root may
  // take every slot, a user with none yet all but root's, anyone else only those before both reserves.
  static bool admits(const HelperServerLimits& limits, uid_t uid, std::size_t userConnections, std::size_t total);

  // What is weighed of an open connection when one must be closed to let a user in: whose it is,
  // and whether it waits for nothing (idle), for its client (a frame begun, or replies not taken),
  // or for the helper (a request being answered).
  struct Held {
    enum class Waits { forNothing, forClient, forHelper };
    uid_t uid = 0;
    Waits waits = Waits::forNothing;
  };
  // Which of `held` to close so that a user with no connection can have a slot: one of the user
  // holding the most (two at least; never root's), idle before one waiting for its client, before
  // one waiting for the helper. Absent when nobody holds two.
  static std::optional<std::size_t> toMakeRoom(const std::vector<Held>& held);

  // The reply frame for a call: a sentence too long for one frame is shortened (at a character
  // boundary, ending in "…") so that the client always hears an answer.
  static std::string replyFrame(std::uint64_t id, std::optional<std::string> reply);

 private:
  struct State;
  struct Connection;
  std::shared_ptr<State> state_;
};

// The kernel's credentials of a connected Unix socket's peer.
std::optional<PeerCredentials> peerCredentials(int fd);

}  // namespace pulsebay
