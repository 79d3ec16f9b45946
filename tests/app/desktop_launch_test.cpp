#include "controllers/desktop_launch.hpp"

#include <filesystem>
#include <string>

#include <QDesktopServices>

#include <gtest/gtest.h>

#include "environment_variable.hpp"
#include "support/scratch_dir.hpp"
#include "written_file.hpp"

namespace pulsebay::app {
namespace {

using testing::EnvironmentVariable;

// A web link the views open goes to the desktop's handler (xdg-open on PATH) started by the program
// itself, which leaves it in a session of its own and with no stream of the program's.
TEST(DesktopLaunch, WebLinksGoToXdgOpenInASessionOfItsOwn) {
  test_support::ScratchDir dir;
  const auto record = dir.path() / "opened";
  const auto script = dir.write("bin/xdg-open", "#!/bin/sh\nexec > " + record.string() + ".tmp\necho \"$1\"\n"
                                                "[ \"$(cut -d ' ' -f 6 /proc/$$/stat)\" = $$ ] && echo leader\n"
                                                "ls /proc/self/fd | tr '\\n' ' '\n"
                                                "mv " + record.string() + ".tmp " + record.string() + "\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  EnvironmentVariable path("PATH", ((dir.path() / "bin").string() + ":/usr/bin:/bin").c_str());

  {
    DesktopLaunch::LinkRouting links;
    EXPECT_TRUE(QDesktopServices::openUrl(QUrl(QStringLiteral("http://192.0.2.1/status?a=b c"))));
  }
  EXPECT_EQ(testing::writtenFile(record), "http://192.0.2.1/status?a=b%20c\nleader\n0 1 2 3 ");
}

}  // namespace
}  // namespace pulsebay::app
