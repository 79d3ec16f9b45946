/*
 * Both functions decide only from the values passed in; neither reads the process's arguments or
 * environment itself.
 */
#include "viewmodels/launch_options.hpp"

#include <algorithm>

namespace pulsebay::app {

bool showsStatusItem(const std::vector<std::string>& arguments) {
  return std::none_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
    return argument == "--ui-test-panel" || argument == "--check-panel-layout";
  });
}

namespace {

bool present(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

std::optional<std::string> preferredPlatform(const SessionEnvironment& environment) {
  // An empty variable counts as unset here, so an empty QT_QPA_PLATFORM does not stop "xcb" from
  // being chosen.
  if (present(environment.qtPlatform)) return std::nullopt;
  const bool wayland = present(environment.waylandDisplay) || environment.sessionType == "wayland";
  if (wayland && present(environment.display)) return "xcb";
  return std::nullopt;
}

}  // namespace pulsebay::app
