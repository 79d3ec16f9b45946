#pragma once
// The engine's source of network snapshots. The system's implementation reads the kernel and the
// desktop's network services; tests give an in-memory one.

#include <memory>

#include <asio/awaitable.hpp>

#include "engine/network_change_stream.hpp"
#include "model/network_snapshot.hpp"

namespace pulsebay {

class NetworkReading {
 public:
  virtual ~NetworkReading() = default;

  // A fresh snapshot of the current network. Never fails (throws nothing). The scheduler awaits it
  // on its strand once per round; blocking work belongs on a worker pool, and the coroutine resumes
  // on the awaiting executor as Asio's awaitables always do.
  virtual asio::awaitable<NetworkSnapshot> current() = 0;

  // A new stream of the snapshots published after each change of network; its first element may be
  // the network at the time of the call. Every open stream gets every publication, in order. The
  // consumer reads it until it ends and may close() it; the implementation then forgets it.
  virtual std::shared_ptr<NetworkChangeStream> changes() = 0;
};

}  // namespace pulsebay
