/*
 * Pins the sentences that failureText makes from a D-Bus error name, its message and a negative
 * errno result. The result alone isn't enough: -ENOENT without an error name means the bus can't
 * be reached, while with NoSuchUnit or FileNotFound it means the helper's files aren't installed.
 * Different causes with the same remedy share one sentence.
 */
#include "platform/systemd_helper_registration.hpp"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace pulsebay {
namespace {

// Each failure of the helper's registration reads as its cause and what to do, following "Couldn't
// install Pulsebay's helper: ", never as an errno or a D-Bus error name alone.
TEST(SystemdHelperRegistration, FailuresSayWhatIsMissingAndWhatToDo) {
  const struct {
    const char* name;
    // Empty when no D-Bus error came back, as when the connection itself failed; the result is
    // then all there is to go by.
    std::string_view errorName;
    std::string_view errorMessage;
    int result;
    // Compared in full, so a change of wording has to be made here as well.
    std::string expected;
  } cases[] = {
      {"no system bus", "", "", -ENOENT,
       "systemd, which starts the helper, can't be reached over the system bus. Switching DNS needs a system "
       "running systemd and D-Bus."},
      {"bus refused", "", "", -ECONNREFUSED,
       "systemd, which starts the helper, can't be reached over the system bus. Switching DNS needs a system "
       "running systemd and D-Bus."},
      {"units not installed", "org.freedesktop.systemd1.NoSuchUnit", "Unit x.socket not found.", -ENOENT,
       "its files aren't on this computer. Install the pulsebay package, then try again."},
      {"unit file missing", "org.freedesktop.DBus.Error.FileNotFound", "No such file or directory", -ENOENT,
       "its files aren't on this computer. Install the pulsebay package, then try again."},
      {"approval refused", "org.freedesktop.DBus.Error.AccessDenied", "Access denied", -EACCES,
       "the administrator's approval was refused or cancelled. Try again and approve it."},
      {"no agent to ask", "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", "", -EACCES,
       "the administrator's approval was refused or cancelled. Try again and approve it."},
      {"prompt left open", "org.freedesktop.DBus.Error.NoReply", "Method call timed out", -ETIMEDOUT,
       "nobody answered the request for approval in time. Try again."},
      {"timed out before a reply", "", "", -ETIMEDOUT, "nobody answered the request for approval in time. Try again."},
      {"no systemd on the bus", "org.freedesktop.DBus.Error.ServiceUnknown", "The name is not activatable", -EHOSTDOWN,
       "systemd, which starts the helper, isn't running. Switching DNS needs a system running systemd."},
      {"anything else keeps systemd's words", "org.freedesktop.systemd1.UnitMasked", "Unit x.socket is masked.", -EIO,
       "systemd refused it (Unit x.socket is masked.). Try again; if it keeps failing, reinstall the pulsebay "
       "package."},
  };
  for (const auto& c : cases) {
    // systemd's own message shows up only in the last row, put between parentheses with its full
    // stop kept. In the other rows it must not leak into the text: "Unit x.socket not found." is
    // passed in but not expected back.
    EXPECT_EQ(SystemdHelperRegistration::failureText(c.errorName, c.errorMessage, c.result), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace pulsebay
