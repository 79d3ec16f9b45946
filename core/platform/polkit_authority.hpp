#pragma once
// Asks polkit whether a local process may perform an action. The process is named by its pid, its
// start time (so that a reused pid names nobody else) and its user.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sdbus {
class Error;
class IConnection;
class IProxy;
class MethodCall;
class MethodReply;
}

namespace pulsebay {

struct PolkitSubject {
  pid_t pid = 0;
  std::uint64_t startTime = 0;  // in clock ticks since boot, as /proc/<pid>/stat gives it
  uid_t uid = 0;
};

enum class PolkitAnswer {
  authorized,
  notAuthorized,
  // polkit couldn't be asked (not running, an error reply).
  unavailable,
  // polkit was asked but gave no answer: the call timed out, or the question was withdrawn.
  unanswered,
};

// Each asynchronous call's handle is let go on the connection's event-loop thread, after the reply
// has run there, never on the caller's thread while the loop may be completing the call: the
// library frees the call's data on its loop, and the handle shares that block.
class PolkitAuthority {
 public:
  // How long an interactive question may wait: below the application's own deadline for a change,
  // so that no answer arrives after the application stopped listening. The caller keeps this clock
  // and withdraws the question when it runs out.
  static constexpr std::chrono::seconds interactiveLimit{100};
  // The D-Bus call itself outlives that limit, so that its own timeout never decides first.
  static constexpr std::chrono::seconds callLimit = interactiveLimit + std::chrono::seconds(30);

  explicit PolkitAuthority(sdbus::IConnection& connection);
  // Call it once the connection's event loop has stopped (or never ran).
  ~PolkitAuthority();

  // Blocks until polkit answers; with `allowUserInteraction` that may take as long as an
  // authentication prompt stays open.
  PolkitAnswer check(const PolkitSubject& subject, const std::string& action, bool allowUserInteraction);
  // The same without waiting: `done` runs once on the connection's event-loop thread, which must be
  // running. `cancellationID` names the question for `cancel`, which closes its prompt (polkit then
  // answers with an error: `unanswered`). Throws sdbus::Error when the question can't be sent.
  void checkAsync(const PolkitSubject& subject, const std::string& action, bool allowUserInteraction,
                  const std::string& cancellationID, std::function<void(PolkitAnswer)> done);
  // Withdraws a question; does nothing when it was answered already.
  void cancel(const std::string& cancellationID);

  // The subject for a running process: its start time read from /proc; absent when the process is
  // gone, or when `startedAt` is given and the pid now names a process started at another time.
  static std::optional<PolkitSubject> subject(pid_t pid, uid_t uid, std::optional<std::uint64_t> startedAt = std::nullopt);
  // Field 22 of /proc/<pid>/stat: when the process started, in clock ticks since boot.
  static std::optional<std::uint64_t> processStartTime(pid_t pid);
  // The same from the text of such a file; absent when the text holds no such number.
  static std::optional<std::uint64_t> startTimeFromStat(std::string_view text);

 private:
  struct Calls;
  using Reply = std::function<void(sdbus::MethodReply&, const sdbus::Error*)>;
  void send(sdbus::MethodCall& call, std::chrono::microseconds timeout, Reply then);

  sdbus::IConnection& connection_;
  std::unique_ptr<sdbus::IProxy> proxy_;
  std::shared_ptr<Calls> calls_;
};

}  // namespace pulsebay
