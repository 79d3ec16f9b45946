/*
 * Checks two decisions made from start-up input: whether the arguments let the status item show,
 * and which Qt platform to ask for. Both are plain functions fed from tables, so no real session
 * or environment is read.
 */
#include "viewmodels/launch_options.hpp"

#include <gtest/gtest.h>

namespace pulsebay::app {
namespace {

TEST(LaunchOptions, OnlyAnExactSwitchKeepsTheItemAway) {
  struct Case {
    std::vector<std::string> arguments;
    bool shows;
  };
  // Arguments are compared whole and with case, so an added =1, a shorter name or a trailing space
  // leaves the item showing.
  for (const auto& c : {Case{{"pulsebay"}, true},
                        Case{{"pulsebay", "--ui-test-panel"}, false},
                        Case{{"pulsebay", "-x", "--check-panel-layout", "y"}, false},
                        Case{{"--ui-test-panel"}, false},  // the program's own path counts too
                        Case{{"pulsebay", "--UI-TEST-PANEL"}, true},
                        Case{{"pulsebay", "--ui-test-panel=1"}, true},
                        Case{{"pulsebay", "--ui-test"}, true},
                        Case{{"pulsebay", "--check-panel-layout "}, true}}) {
    EXPECT_EQ(showsStatusItem(c.arguments), c.shows) << c.arguments.back();
  }
}

TEST(LaunchOptions, AWaylandSessionWithXWaylandRunsOnX11) {
  using E = SessionEnvironment;
  struct Case {
    const char* name;
    SessionEnvironment environment;
    std::optional<std::string> platform;
  };
  // The four values are the user's platform choice, the session type, the Wayland display and the
  // X display. The answer is xcb when no choice is set, either middle value points to Wayland and
  // the X display isn't empty: wayland-0 with :1 is enough. An empty string counts as unset.
  for (const auto& c : {
           Case{"x11", E{{}, "x11", {}, ":0"}, {}},
           Case{"waylandWithXWayland", E{{}, "wayland", "wayland-0", ":0"}, "xcb"},
           Case{"waylandDisplayOnly", E{{}, {}, "wayland-0", ":1"}, "xcb"},
           Case{"sessionTypeOnly", E{{}, "wayland", {}, ":0"}, "xcb"},
           Case{"waylandWithoutXWayland", E{{}, "wayland", "wayland-0", {}}, {}},
           Case{"emptyDisplayIsNoXWayland", E{{}, "wayland", "wayland-0", ""}, {}},
           Case{"theUsersChoiceStands", E{"wayland", "wayland", "wayland-0", ":0"}, {}},
           Case{"anEmptyChoiceIsNone", E{"", "wayland", "wayland-0", ":0"}, "xcb"},
           Case{"nothingSet", E{}, {}},
       }) {
    EXPECT_EQ(preferredPlatform(c.environment), c.platform) << c.name;
  }
}

}  // namespace
}  // namespace pulsebay::app
