/*
 * Builds the cause text for a failed D-Bus call, using the name alone when the message adds
 * nothing.
 */
#include "helper/system_configuration_error.hpp"

#include <sdbus-c++/Error.h>

namespace pulsebay::helper {

std::string busCause(const sdbus::Error& error) {
  const std::string& message = error.getMessage();
  if (message.empty() || message == error.getName()) return error.getName();
  return error.getName() + ": " + message;
}

}  // namespace pulsebay::helper
