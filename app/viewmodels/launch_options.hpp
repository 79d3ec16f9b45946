#pragma once
// The program's command-line switches: "--ui-test-panel" and "--check-panel-layout" show the panel
// as an ordinary window and put no item in the tray. Everything else runs as usual.

#include <optional>
#include <string>
#include <vector>

namespace pulsebay::app {

// False when one of the two switches is among the arguments, exactly as written (the program's
// own path included).
bool showsStatusItem(const std::vector<std::string>& arguments);

// The session's variables that decide the window system the program runs on; absent when unset.
struct SessionEnvironment {
  std::optional<std::string> qtPlatform;      // QT_QPA_PLATFORM: the user's own choice
  std::optional<std::string> sessionType;     // XDG_SESSION_TYPE
  std::optional<std::string> waylandDisplay;  // WAYLAND_DISPLAY
  std::optional<std::string> display;         // DISPLAY: an X server, XWayland in a Wayland session
};

// The Qt platform to ask for: "xcb" in a Wayland session that has XWayland, because a Wayland
// client cannot place its own window and the panel must open at the tray item; nothing otherwise
// (X11, Wayland without XWayland, or a platform the user chose), leaving Qt's own choice.
std::optional<std::string> preferredPlatform(const SessionEnvironment& environment);

}  // namespace pulsebay::app
