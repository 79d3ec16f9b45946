#pragma once
// The privileged helper's registration, kept by systemd: its socket unit's state read over systemd's
// D-Bus API, and enabling, starting and stopping its units. Enabling and starting ask for the
// administrator's approval through polkit (an authentication prompt may open). Blocking calls.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "dns/helper_state.hpp"

namespace pulsebay {

struct HelperUnits {
  std::string socket = "org.pulsebay.Pulsebay.helper.socket";
  std::string service = "org.pulsebay.Pulsebay.helper.service";
};

class SystemdHelperRegistration {
 public:
  // An empty bus address means the system bus.
  explicit SystemdHelperRegistration(std::string busAddress = {}, HelperUnits units = {},
                                     std::chrono::microseconds approvalTimeout = std::chrono::minutes(2));

  // enabled: the socket unit is enabled and listening; requiresApproval: it is installed but not
  // both; notRegistered: it isn't installed, or systemd can't be asked.
  HelperRegistration registration() const;
  // Enables the socket unit and starts it. Absent on success, otherwise what went wrong and what to
  // do, in words that follow "Couldn't install Pulsebay's helper: " (see failureText).
  std::optional<std::string> registerHelper() const;
  // Stops the helper's service (the socket stays, so a later request starts it afresh).
  std::optional<std::string> unregister() const;

  // The failure of a step, from the D-Bus error's name and message (empty when the call failed
  // before a reply) and the negative errno: what is missing and what to do, never the errno alone.
  static std::string failureText(std::string_view errorName, std::string_view errorMessage, int result);

 private:
  std::string busAddress_;
  HelperUnits units_;
  std::chrono::microseconds approvalTimeout_;
};

}  // namespace pulsebay
