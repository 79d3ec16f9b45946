#pragma once
// The helper's side of its Unix socket: accepts clients, reads one framed request at a time from
// each, runs it on a worker pool (an authorisation prompt may keep it for minutes) and writes exactly
// one reply. Anything malformed closes that connection only.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/thread_pool.hpp>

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
  PeerCredentials credentials;
  std::function<bool()> isConnected;
};

class HelperCallHandler {
 public:
  virtual ~HelperCallHandler() = default;
  // Runs on a worker thread; may block. The reply: absent on success, or one sentence
  // (for `version`, the protocol version).
  virtual std::optional<std::string> handle(const HelperCall& call, const HelperPeer& peer) = 0;
};

class HelperSocketServer {
 public:
  using Acceptor = asio::local::stream_protocol::acceptor;

  HelperSocketServer(asio::io_context& io, Acceptor acceptor, HelperCallHandler& handler, asio::thread_pool& workers);
  ~HelperSocketServer();

  // Starts accepting on the io_context.
  void start();
  // Stops accepting; connections being served end with their next read.
  void stop();

  // A listening socket bound at `path` (an old socket file there is replaced).
  static Acceptor bind(asio::io_context& io, const std::string& path);
  // The socket systemd passed (LISTEN_FDS), or absent when started otherwise.
  static std::optional<Acceptor> fromSystemd(asio::io_context& io);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The kernel's credentials of a connected Unix socket's peer.
std::optional<PeerCredentials> peerCredentials(int fd);

}  // namespace pulsebay
