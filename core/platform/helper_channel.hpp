#pragma once
// The application's side of the helper's socket: one connection kept open with a read always
// pending, so the helper going away is noticed at once. Every request finishes exactly once: by its
// reply, by the connection failing, or by its deadline. One the helper turned away without taking
// it (the connection refused, or reset or closed before the request was sent whole) is sent again
// on a new connection, after a short pause, while its deadline allows. A request that reaches its
// deadline closes the connection (failing the others still waiting on it), so the helper sees the
// client go; the next request connects anew. The deadline counts from the request, connecting
// included: while the helper's queue of waiting clients is full, the connect waits in line for room
// (a blocking connect on a thread of its own) rather than failing at once. Confined to the executor
// it is given.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "platform/helper_wire.hpp"

namespace pulsebay {

struct HelperChannelOptions {
  std::string socketPath = "/run/pulsebay/helper.sock";
  // The helper must run as this user, and its socket's directory must belong to it.
  uid_t expectedUid = 0;
  std::chrono::steady_clock::duration versionDeadline = std::chrono::seconds(5);
  // Long enough for an authorisation prompt to be answered.
  std::chrono::steady_clock::duration changeDeadline = std::chrono::seconds(120);
};

struct HelperOutcome {
  // True when the helper replied; false when it couldn't be reached (then `text` is the sentence).
  bool replied = false;
  std::optional<std::string> text;

  bool operator==(const HelperOutcome&) const = default;
};

class HelperChannel {
 public:
  static constexpr const char* unreachablePrefix = "Pulsebay's helper isn't reachable: ";

  HelperChannel(asio::any_io_executor executor, HelperChannelOptions options = {});
  ~HelperChannel();
  HelperChannel(const HelperChannel&) = delete;
  HelperChannel& operator=(const HelperChannel&) = delete;

  asio::awaitable<HelperOutcome> request(HelperCallKind call, std::vector<std::string> servers = {});
  // Drops the connection; pending requests fail. The next request connects anew.
  void close();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace pulsebay
