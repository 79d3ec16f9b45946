/*
 * Runs the resolved flush first and then nscd's, each only if its service is found running. A
 * service that is not there is passed over in silence, while a flush that was tried and failed
 * throws, so a failure in the first step leaves nscd untouched. The callbacks made by system()
 * open a new bus connection on each call and share no state.
 */
#include "helper/cache_flush.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <fmt/format.h>
#include <sdbus-c++/sdbus-c++.h>

#include "helper/system_configuration_error.hpp"
#include "helper/tool_exit.hpp"
#include "platform/bus_names.hpp"
#include "platform/resolved_dns_control.hpp"

namespace pulsebay::helper {

namespace {

bool socketAnswers(const std::filesystem::path& path) {
  const std::string text = path.string();
  sockaddr_un address{};
  // The path must leave room for its closing zero, which the copy below includes: with the 108
  // bytes Linux gives sun_path, 107 characters fit and 108 are refused.
  if (text.empty() || text.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Connecting is the test because a socket file can outlive the process that made it.
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

void CacheFlush::operator()() const {
  // Both callbacks are tested before use, since calling an empty std::function throws.
  if (resolvedRuns && flushResolved && resolvedRuns()) flushResolved();

  if (!socketAnswers(nscdSocket)) return;
  const std::vector<std::string> arguments{"-i", "hosts"};
  const auto outcome = runTool(nscdPath, arguments, timeLimit);
  const std::string step = commandText(nscdPath, arguments);
  switch (outcome.kind) {
    case ToolExit::Kind::exited:
      if (outcome.code == 0) return;
      throw SystemConfigurationError(step, fmt::format("exit status {}", outcome.code));
    case ToolExit::Kind::signalled:
      throw SystemConfigurationError(step, fmt::format("ended by signal {}", outcome.code));
    case ToolExit::Kind::timedOut:
      throw SystemConfigurationError(step, "no exit within its time limit");
  }
}

CacheFlush CacheFlush::system() {
  CacheFlush flush;
  flush.resolvedRuns = [] {
    try {
      auto bus = sdbus::createSystemBusConnection();
      return BusNames::hasOwner(*bus, ResolvedDNSControl::busName);
    } catch (const sdbus::Error&) {
      // An unreachable bus counts as resolved not running, so the flush still goes on to nscd.
      return false;
    }
  };
  flush.flushResolved = [] {
    try {
      auto bus = sdbus::createSystemBusConnection();
      ResolvedDNSControl(*bus).flushCaches();
    } catch (const sdbus::Error& error) {
      throw SystemConfigurationError("Flushing systemd-resolved's cache", busCause(error));
    }
  };
  return flush;
}

}  // namespace pulsebay::helper
