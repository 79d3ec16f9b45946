#include "platform/systemd_helper_registration.hpp"

#include <systemd/sd-bus.h>

#include <cstring>
#include <utility>

namespace pulsebay {

namespace {

constexpr const char* destination = "org.freedesktop.systemd1";
constexpr const char* managerPath = "/org/freedesktop/systemd1";
constexpr const char* managerInterface = "org.freedesktop.systemd1.Manager";

struct Bus {
  sd_bus* bus = nullptr;
  ~Bus() { sd_bus_flush_close_unref(bus); }
};

struct Message {
  sd_bus_message* message = nullptr;
  ~Message() { sd_bus_message_unref(message); }
};

struct BusError {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~BusError() { sd_bus_error_free(&error); }
  // The D-Bus error's name and message, or the errno text when the call failed before a reply.
  std::string cause(int result) const {
    if (!error.name) return std::strerror(-result);
    if (!error.message || *error.message == '\0') return error.name;
    return std::string(error.name) + ": " + error.message;
  }
};

// Opens the bus; a negative errno on failure.
int open(Bus& bus, const std::string& address) {
  if (address.empty()) return sd_bus_open_system(&bus.bus);
  int result = sd_bus_new(&bus.bus);
  if (result < 0) return result;
  if ((result = sd_bus_set_address(bus.bus, address.c_str())) < 0) return result;
  if ((result = sd_bus_set_bus_client(bus.bus, 1)) < 0) return result;
  return sd_bus_start(bus.bus);
}

std::string failure(const std::string& step, const std::string& cause) { return step + " failed (" + cause + ")"; }

// Calls a manager method whose arguments `append` adds; may open an authentication prompt. Absent
// on success, otherwise the step's failure.
template <class Append>
std::optional<std::string> callManager(sd_bus* bus, const char* method, Append append,
                                       std::chrono::microseconds timeout, const std::string& step) {
  BusError error;
  Message call;
  Message reply;
  int result = sd_bus_message_new_method_call(bus, &call.message, destination, managerPath, managerInterface, method);
  if (result >= 0) result = append(call.message);
  if (result >= 0) result = sd_bus_message_set_allow_interactive_authorization(call.message, 1);
  if (result >= 0) {
    result = sd_bus_call(bus, call.message, static_cast<std::uint64_t>(timeout.count()), &error.error, &reply.message);
  }
  if (result < 0) return failure(step, error.cause(result));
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
  if (state != "enabled" && state != "enabled-runtime") return HelperRegistration::requiresApproval;

  BusError loadError;
  Message loaded;
  const char* unitPath = nullptr;
  if (sd_bus_call_method(bus.bus, destination, managerPath, managerInterface, "LoadUnit", &loadError.error,
                         &loaded.message, "s", units_.socket.c_str()) < 0 ||
      sd_bus_message_read(loaded.message, "o", &unitPath) < 0 || unitPath == nullptr) {
    return HelperRegistration::requiresApproval;
  }
  BusError propertyError;
  char* activeState = nullptr;
  if (sd_bus_get_property_string(bus.bus, destination, unitPath, "org.freedesktop.systemd1.Unit", "ActiveState",
                                 &propertyError.error, &activeState) < 0) {
    return HelperRegistration::requiresApproval;
  }
  const bool active = std::strcmp(activeState, "active") == 0;
  std::free(activeState);
  return active ? HelperRegistration::enabled : HelperRegistration::requiresApproval;
}

std::optional<std::string> SystemdHelperRegistration::registerHelper() const {
  Bus bus;
  if (const int result = open(bus, busAddress_); result < 0) {
    return failure("Connecting to systemd", std::strerror(-result));
  }
  const char* socket = units_.socket.c_str();
  if (auto failed = callManager(
          bus.bus, "EnableUnitFiles",
          [socket](sd_bus_message* message) { return sd_bus_message_append(message, "asbb", 1, socket, 0, 0); },
          approvalTimeout_, "Enabling " + units_.socket)) {
    return failed;
  }
  if (auto failed = callManager(
          bus.bus, "Reload", [](sd_bus_message*) { return 0; }, approvalTimeout_, "Reloading systemd")) {
    return failed;
  }
  return callManager(
      bus.bus, "StartUnit",
      [socket](sd_bus_message* message) { return sd_bus_message_append(message, "ss", socket, "replace"); },
      approvalTimeout_, "Starting " + units_.socket);
}

std::optional<std::string> SystemdHelperRegistration::unregister() const {
  Bus bus;
  if (const int result = open(bus, busAddress_); result < 0) {
    return failure("Connecting to systemd", std::strerror(-result));
  }
  const char* service = units_.service.c_str();
  return callManager(
      bus.bus, "StopUnit",
      [service](sd_bus_message* message) { return sd_bus_message_append(message, "ss", service, "replace"); },
      approvalTimeout_, "Stopping " + units_.service);
}

}  // namespace pulsebay
