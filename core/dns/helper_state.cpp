/*
 * Turns a system registration into the helper's state and gives access to a failure's sentence.
 */
#include "dns/helper_state.hpp"

namespace pulsebay {

HelperState HelperState::from(HelperRegistration registration) {
  switch (registration) {
    case HelperRegistration::requiresApproval:
      return requiresApproval();
    case HelperRegistration::enabled:
      return ready();
    case HelperRegistration::notRegistered:
      break;
  }
  return notRegistered();
}

const std::string* HelperState::failureMessage() const {
  // The pointer leads into this state, so it must not outlive it.
  const auto* failed = std::get_if<Failed>(&value_);
  return failed ? &failed->message : nullptr;
}

}  // namespace pulsebay
