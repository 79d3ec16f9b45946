#include "platform/polkit_authority.hpp"

#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <sdbus-c++/sdbus-c++.h>

namespace pulsebay {

namespace {

constexpr std::uint32_t allowUserInteractionFlag = 1;
constexpr auto quietTimeout = std::chrono::seconds(25);
constexpr const char* authorityInterface = "org.freedesktop.PolicyKit1.Authority";

using Details = std::map<std::string, sdbus::Variant>;
using Result = sdbus::Struct<bool, bool, std::map<std::string, std::string>>;

sdbus::Struct<std::string, Details> processSubject(const PolkitSubject& subject) {
  return {"unix-process", Details{{"pid", sdbus::Variant(static_cast<std::uint32_t>(subject.pid))},
                                  {"start-time", sdbus::Variant(subject.startTime)},
                                  {"uid", sdbus::Variant(static_cast<std::int32_t>(subject.uid))}}};
}

std::chrono::microseconds timeoutFor(bool allowUserInteraction) {
  return allowUserInteraction ? std::chrono::microseconds(PolkitAuthority::interactiveLimit)
                              : std::chrono::microseconds(quietTimeout);
}

// A call that timed out, or a question withdrawn, was asked and not answered: that is no reason to
// act as if polkit weren't there.
PolkitAnswer failure(const sdbus::Error& error) {
  const auto& name = error.getName();
  if (name == "org.freedesktop.DBus.Error.NoReply" || name == "org.freedesktop.DBus.Error.Timeout" ||
      name == "org.freedesktop.PolicyKit1.Error.Cancelled") {
    return PolkitAnswer::unanswered;
  }
  return PolkitAnswer::unavailable;
}

// One call's handle, and whether its reply has run.
struct Slot {
  std::optional<sdbus::PendingAsyncCall> handle;
  bool replied = false;
};

}  // namespace

// Guards every call's slot. A handle whose reply ran before the sending thread could store it is
// kept in `spent` until the next reply lets it go on the loop (or the authority does, after the loop).
struct PolkitAuthority::Calls {
  std::mutex mutex;
  std::vector<sdbus::PendingAsyncCall> spent;
};

PolkitAuthority::PolkitAuthority(sdbus::IConnection& connection)
    : connection_(connection),
      proxy_(sdbus::createProxy(connection_, "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority")),
      calls_(std::make_shared<Calls>()) {}

PolkitAuthority::~PolkitAuthority() = default;

void PolkitAuthority::send(sdbus::MethodCall& call, std::chrono::microseconds timeout, Reply then) {
  auto slot = std::make_shared<Slot>();
  auto handle = proxy_->callMethod(
      call,
      [calls = calls_, slot, then = std::move(then)](sdbus::MethodReply& reply, const sdbus::Error* error) mutable {
        // Let go here, on the loop, while the library still holds the call: never the last owner.
        std::vector<sdbus::PendingAsyncCall> released;
        {
          const std::lock_guard lock(calls->mutex);
          slot->replied = true;
          if (slot->handle) released.push_back(std::move(*slot->handle));
          slot->handle.reset();
          std::move(calls->spent.begin(), calls->spent.end(), std::back_inserter(released));
          calls->spent.clear();
        }
        then(reply, error);
        // The library may keep this function after the reply (when the reply came before it had
        // filed the call): it then holds nothing of the caller's.
        then = nullptr;
      },
      timeout);
  const std::lock_guard lock(calls_->mutex);
  if (slot->replied) {
    calls_->spent.push_back(std::move(handle));
  } else {
    slot->handle = std::move(handle);
  }
}

std::optional<std::uint64_t> PolkitAuthority::processStartTime(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream file(fmt::format("/proc/{}/stat", pid));
  if (!file) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return startTimeFromStat(text);
}

// Field 22, counted after the command name, which may hold blanks and ")".
std::optional<std::uint64_t> PolkitAuthority::startTimeFromStat(std::string_view text) {
  const auto close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  // After ") " come field 3 (state) onwards; the start time is field 22, the 20th of them.
  std::size_t position = close + 1;
  for (int field = 3; field <= 22; ++field) {
    while (position < text.size() && text[position] == ' ') ++position;
    const auto end = text.find(' ', position);
    if (end == std::string_view::npos) return std::nullopt;
    if (field == 22) {
      std::uint64_t value = 0;
      const auto [last, error] = std::from_chars(text.data() + position, text.data() + end, value);
      if (error != std::errc() || last != text.data() + end) return std::nullopt;
      return value;
    }
    position = end;
  }
  return std::nullopt;
}

std::optional<PolkitSubject> PolkitAuthority::subject(pid_t pid, uid_t uid, std::optional<std::uint64_t> startedAt) {
  if (pid <= 0) return std::nullopt;
  const auto startTime = processStartTime(pid);
  if (!startTime || (startedAt && *startedAt != *startTime)) return std::nullopt;
  return PolkitSubject{pid, *startTime, uid};
}

PolkitAnswer PolkitAuthority::check(const PolkitSubject& subject, const std::string& action,
                                    bool allowUserInteraction) {
  try {
    Result result;
    proxy_->callMethod("CheckAuthorization")
        .onInterface(authorityInterface)
        .withTimeout(timeoutFor(allowUserInteraction))
        .withArguments(processSubject(subject), action, std::map<std::string, std::string>{},
                       allowUserInteraction ? allowUserInteractionFlag : 0u, std::string())
        .storeResultsTo(result);
    return std::get<0>(result) ? PolkitAnswer::authorized : PolkitAnswer::notAuthorized;
  } catch (const sdbus::Error& error) {
    return failure(error);
  }
}

void PolkitAuthority::checkAsync(const PolkitSubject& subject, const std::string& action, bool allowUserInteraction,
                                 const std::string& cancellationID, std::function<void(PolkitAnswer)> done) {
  auto call = proxy_->createMethodCall(authorityInterface, "CheckAuthorization");
  call << processSubject(subject) << action << std::map<std::string, std::string>{}
       << (allowUserInteraction ? allowUserInteractionFlag : 0u) << cancellationID;
  send(call, callLimit, [done = std::move(done)](sdbus::MethodReply& reply, const sdbus::Error* error) {
    if (error != nullptr) return done(failure(*error));
    Result result;
    try {
      reply >> result;
    } catch (const sdbus::Error&) {
      return done(PolkitAnswer::unavailable);
    }
    done(std::get<0>(result) ? PolkitAnswer::authorized : PolkitAnswer::notAuthorized);
  });
}

void PolkitAuthority::cancel(const std::string& cancellationID) {
  try {
    auto call = proxy_->createMethodCall(authorityInterface, "CancelCheckAuthorization");
    call << cancellationID;
    send(call, quietTimeout, [](sdbus::MethodReply&, const sdbus::Error*) {});
  } catch (const sdbus::Error&) {
  }
}

}  // namespace pulsebay
