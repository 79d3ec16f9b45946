#pragma once
// A failure of the DNS writer: the step that failed and the cause captured there (a D-Bus
// error's name and message, an errno text, an exit status). Its description is `step` + " failed (" + cause + ")".

#include <stdexcept>
#include <string>

namespace sdbus {
class Error;
}

namespace pulsebay::helper {

// The cause of a failed D-Bus call: the error's name and, when it has one, its message
// ("org.freedesktop.DBus.Error.AccessDenied: Permission denied").
std::string busCause(const sdbus::Error& error);

class SystemConfigurationError : public std::runtime_error {
 public:
  SystemConfigurationError(std::string step, std::string cause)
      : std::runtime_error(step + " failed (" + cause + ")"), step_(std::move(step)), cause_(std::move(cause)) {}

  const std::string& step() const { return step_; }
  const std::string& cause() const { return cause_; }

 private:
  std::string step_;
  std::string cause_;
};

}  // namespace pulsebay::helper
