/*
 * Asks systemd over sd-bus how far the helper's socket unit is set up, and enables, starts or
 * stops the helper's units. Each operation opens its own connection and closes it on return, so
 * they share just the settings given to the constructor. registration() goes from the unit file's
 * state to the loaded unit's activity. The changing calls go through callManager, and failureText
 * words their failures for the user. registerHelper stops at the first failed step and doesn't
 * undo the earlier ones.
 */
#include "platform/systemd_helper_registration.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace pulsebay {

namespace {

constexpr const char* destination = "org.freedesktop.systemd1";
constexpr const char* managerPath = "/org/freedesktop/systemd1";
constexpr const char* managerInterface = "org.freedesktop.systemd1.Manager";

// Owns the connection. It is declared before the messages and errors in each function, so it is
// destroyed after them; pending output is flushed before closing.
struct Bus {
  sd_bus* bus = nullptr;
  ~Bus() { sd_bus_flush_close_unref(bus); }
};

struct Message {
  sd_bus_message* message = nullptr;
  ~Message() { sd_bus_message_unref(message); }
};

// Holds the error's name and message; texts taken from it must be copied before it goes out of
// scope.
struct BusError {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~BusError() { sd_bus_error_free(&error); }
};

// Opens the bus; a negative errno on failure.
int open(Bus& bus, const std::string& address) {
  if (address.empty()) return sd_bus_open_system(&bus.bus);
  // If a later step fails, the half-built bus is still released by the caller's Bus.
  int result = sd_bus_new(&bus.bus);
  if (result < 0) return result;
  if ((result = sd_bus_set_address(bus.bus, address.c_str())) < 0) return result;
  // Marks the other end as a message bus, so that the connection introduces itself and gets a
  // unique name. This has to be set before the start.
  if ((result = sd_bus_set_bus_client(bus.bus, 1)) < 0) return result;
  return sd_bus_start(bus.bus);
}

// Calls a manager method whose arguments `append` adds; may open an authentication prompt. Absent
// on success, otherwise the failure in our words.
template <class Append>
std::optional<std::string> callManager(sd_bus* bus, const char* method, Append append,
                                       std::chrono::microseconds timeout) {
  BusError error;
  Message call;
  Message reply;
  // From here on a negative result skips the remaining steps and reaches failureText unchanged, so
  // the first failure is the one reported.
  int result = sd_bus_message_new_method_call(bus, &call.message, destination, managerPath, managerInterface, method);
  if (result >= 0) result = append(call.message);
  // Without this flag polkit may not prompt, and a call that needs approval would be turned down
  // at once.
  if (result >= 0) result = sd_bus_message_set_allow_interactive_authorization(call.message, 1);
  if (result >= 0) {
    // The limit has to leave a person time to answer the prompt, hence minutes by default rather
    // than the bus's usual timeout.
    result = sd_bus_call(bus, call.message, static_cast<std::uint64_t>(timeout.count()), &error.error, &reply.message);
  }
  if (result < 0) {
    // The name and message may be null, which a string_view can't be built from, so they become
    // empty texts.
    return SystemdHelperRegistration::failureText(error.error.name ? error.error.name : "",
                                                  error.error.message ? error.error.message : "", result);
  }
  return std::nullopt;
}

}  // namespace

SystemdHelperRegistration::SystemdHelperRegistration(std::string busAddress, HelperUnits units,
                                                     std::chrono::microseconds approvalTimeout)
    : busAddress_(std::move(busAddress)), units_(std::move(units)), approvalTimeout_(approvalTimeout) {}

HelperRegistration SystemdHelperRegistration::registration() const {
  Bus bus;
  if (open(bus, busAddress_) < 0) return HelperRegistration::notRegistered;

  BusError error;
  Message reply;
  if (sd_bus_call_method(bus.bus, destination, managerPath, managerInterface, "GetUnitFileState", &error.error,
                         &reply.message, "s", units_.socket.c_str()) < 0) {
    return HelperRegistration::notRegistered;
  }
  const char* fileState = nullptr;
  if (sd_bus_message_read(reply.message, "s", &fileState) < 0 || fileState == nullptr) {
    return HelperRegistration::notRegistered;
  }
  const std::string state = fileState;
  if (state == "bad") return HelperRegistration::notRegistered;
  // A unit file that exists but is, for example, "disabled" or "masked" counts as installed and
  // waiting for approval. "enabled-runtime" passes as enabled, though it lasts only until the next
  // boot.
  if (state != "enabled" && state != "enabled-runtime") return HelperRegistration::requiresApproval;

  BusError loadError;
  Message loaded;
  const char* unitPath = nullptr;
  // The active state belongs to the unit's object, so its path is needed first. LoadUnit also
  // works for a unit that isn't in memory yet, where GetUnit would fail. From here on failures
  // mean requiresApproval, since the file is already known to be enabled.
  if (sd_bus_call_method(bus.bus, destination, managerPath, managerInterface, "LoadUnit", &loadError.error,
                         &loaded.message, "s", units_.socket.c_str()) < 0 ||
      sd_bus_message_read(loaded.message, "o", &unitPath) < 0 || unitPath == nullptr) {
    return HelperRegistration::requiresApproval;
  }
  BusError propertyError;
  char* activeState = nullptr;
  // The path points into `loaded`, which must stay alive for this call. The returned string is
  // allocated for the caller and freed below.
  if (sd_bus_get_property_string(bus.bus, destination, unitPath, "org.freedesktop.systemd1.Unit", "ActiveState",
                                 &propertyError.error, &activeState) < 0) {
    return HelperRegistration::requiresApproval;
  }
  // For a socket unit "active" means it is listening; "inactive" or "failed" leads to
  // requiresApproval even though the unit is enabled.
  const bool active = std::strcmp(activeState, "active") == 0;
  std::free(activeState);
  return active ? HelperRegistration::enabled : HelperRegistration::requiresApproval;
}

std::string SystemdHelperRegistration::failureText(std::string_view errorName, std::string_view errorMessage,
                                                   int result) {
  const auto named = [&](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), errorName) != names.end();
  };
  if (errorName.empty()) {
    if (result == -ETIMEDOUT) return "nobody answered the request for approval in time. Try again.";
    if (result == -EACCES || result == -EPERM) {
      return "the administrator's approval was refused. Try again and approve it.";
    }
    return "systemd, which starts the helper, can't be reached over the system bus. Switching DNS needs a "
           "system running systemd and D-Bus.";
  }
  // InvalidArgs alone is too broad to mean missing files, so its message must also say "not
  // found"; otherwise it falls through to the later cases. "does not exist" is accepted under
  // whatever error name it comes with.
  if (named({"org.freedesktop.systemd1.NoSuchUnit", "org.freedesktop.DBus.Error.FileNotFound"}) ||
      (errorName == "org.freedesktop.DBus.Error.InvalidArgs" &&
       errorMessage.find("not found") != std::string_view::npos) ||
      errorMessage.find("does not exist") != std::string_view::npos) {
    return "its files aren't on this computer. Install the pulsebay package, then try again.";
  }
  if (named({"org.freedesktop.DBus.Error.AccessDenied", "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
             "org.freedesktop.PolicyKit1.Error.NotAuthorized", "org.freedesktop.PolicyKit1.Error.Cancelled"})) {
    return "the administrator's approval was refused or cancelled. Try again and approve it.";
  }
  if (named({"org.freedesktop.DBus.Error.NoReply", "org.freedesktop.DBus.Error.Timeout",
             "org.freedesktop.DBus.Error.TimedOut"})) {
    return "nobody answered the request for approval in time. Try again.";
  }
  if (named({"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner"})) {
    return "systemd, which starts the helper, isn't running. Switching DNS needs a system running systemd.";
  }
  // Anything else: systemd's own words, so that the cause isn't lost.
  const std::string said = errorMessage.empty() ? std::string(errorName) : std::string(errorMessage);
  // With no message the error's name fills the brackets, as in "systemd refused it
  // (org.freedesktop.systemd1.UnitMasked)".
  return "systemd refused it (" + said + "). Try again; if it keeps failing, reinstall the pulsebay package.";
}

std::optional<std::string> SystemdHelperRegistration::registerHelper() const {
  Bus bus;
  if (const int result = open(bus, busAddress_); result < 0) return failureText({}, {}, result);
  const char* socket = units_.socket.c_str();
  // The arguments are an array of one unit name and two flags: not just for this boot, and no
  // replacing of conflicting links.
  if (auto failed = callManager(
          bus.bus, "EnableUnitFiles",
          [socket](sd_bus_message* message) { return sd_bus_message_append(message, "asbb", 1, socket, 0, 0); },
          approvalTimeout_)) {
    return failed;
  }
  // Enabling only changes links on disk; the reload makes the manager read them before the start.
  // The method takes no arguments, so the appender just reports success.
  if (auto failed = callManager(
          bus.bus, "Reload", [](sd_bus_message*) { return 0; }, approvalTimeout_)) {
    return failed;
  }
  // The reply comes once the start job is queued, not when it has finished, so success here
  // doesn't yet prove that the socket is listening; registration() tells that.
  return callManager(
      bus.bus, "StartUnit",
      [socket](sd_bus_message* message) { return sd_bus_message_append(message, "ss", socket, "replace"); },
      approvalTimeout_);
}

std::optional<std::string> SystemdHelperRegistration::unregister() const {
  Bus bus;
  if (const int result = open(bus, busAddress_); result < 0) return failureText({}, {}, result);
  const char* service = units_.service.c_str();
  // Stopping is queued in the same way. The socket unit is neither stopped nor disabled.
  return callManager(
      bus.bus, "StopUnit",
      [service](sd_bus_message* message) { return sd_bus_message_append(message, "ss", service, "replace"); },
      approvalTimeout_);
}

}  // namespace pulsebay
