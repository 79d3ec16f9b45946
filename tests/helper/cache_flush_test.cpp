/*
 * Runs the cache flush against a shell script in place of nscd and against callbacks in place of
 * systemd-resolved. The fixture puts the script, its recordings and the socket path in one scratch
 * directory, and a listening socket at that path is what makes nscd count as running. The tests
 * then check which caches are asked, what the tool is given, and how a failure reaches the caller
 * as an exception with a step and a cause.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "helper/cache_flush.hpp"
#include "helper/helper_test_support.hpp"
#include "helper/system_configuration_error.hpp"

namespace pulsebay::helper {
namespace {

using namespace std::chrono_literals;
using testing::ScratchDir;

// A listening socket standing in for a running nscd.
struct FakeNscdSocket {
  // The path is cut to what sun_path holds, and the zeroed struct keeps it terminated. On failure
  // fd becomes -1, which the tests check before they go on.
  explicit FakeNscdSocket(const std::filesystem::path& path) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~FakeNscdSocket() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
};

struct FlushFixture {
  // A stand-in nscd: a shell script that records its arguments and environment, then runs `body`.
  std::string tool(const std::string& body) {
    // The script records before it runs `body`, so the recordings exist even when the body fails
    // or kills the shell.
    const auto path = dir.path() / "nscd";
    std::ofstream(path) << "#!/bin/sh\n/bin/echo \"$@\" > " << (dir.path() / "arguments").string() << "\n/usr/bin/env > "
                        << (dir.path() / "environment").string() << "\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }
  std::string recorded(const char* name) {
    std::ifstream file(dir.path() / name);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }
  CacheFlush flush(const std::string& body) {
    CacheFlush flush;
    flush.nscdPath = tool(body);
    // Nothing listens here until a test creates a FakeNscdSocket on the same path. Without one,
    // nscd is skipped.
    flush.nscdSocket = dir.path() / "socket";
    flush.timeLimit = 5s;
    return flush;
  }
  ScratchDir dir;
};

TEST(CacheFlush, NscdIsToldToForgetItsHostsOnlyAnExitWithStatusZeroCounts) {
  struct Case {
    const char* body;
    std::optional<std::string> cause;
    std::chrono::milliseconds timeLimit = 5s;  // roomy: a busy machine starts a shell slowly
  };
  // The four cases are success, a failing status, death by a signal and a tool that outlives its
  // limit. The last sleeps for 30 s against 300 ms, and `exec` makes the sleep replace the shell.
  for (const Case& c : {Case{"exit 0", std::nullopt}, Case{"exit 1", "exit status 1"},
                        Case{"kill -KILL $$", "ended by signal 9"},
                        Case{"exec /bin/sleep 30", "no exit within its time limit", 300ms}}) {
    FlushFixture f;
    FakeNscdSocket nscd(f.dir.path() / "socket");
    ASSERT_GE(nscd.fd, 0);
    auto flush = f.flush(c.body);
    flush.timeLimit = c.timeLimit;
    try {
      flush();
      EXPECT_FALSE(c.cause) << c.body;
    } catch (const SystemConfigurationError& error) {
      ASSERT_TRUE(c.cause) << c.body;
      EXPECT_EQ(error.step(), flush.nscdPath + " -i hosts");
      EXPECT_EQ(error.cause(), *c.cause);
    }
    if (c.timeLimit == 5s) {  // the stand-in had time to record what it was given
      EXPECT_EQ(f.recorded("arguments"), "-i hosts\n");
      // Run with an empty environment (the shell adds only its own PWD).
      EXPECT_EQ(f.recorded("environment").find("PATH="), std::string::npos);
    }
  }
}

TEST(CacheFlush, NoCacheRunningIsASuccess) {
  FlushFixture f;
  // "exit 1" would turn a run of the tool into an error, and the missing recording below shows
  // that it wasn't started at all.
  auto flush = f.flush("exit 1");
  bool asked = false;
  flush.resolvedRuns = [&] {
    asked = true;
    return false;
  };
  // Would throw if called, so a normal return proves that resolved is flushed only after
  // resolvedRuns said yes.
  flush.flushResolved = [] { throw SystemConfigurationError("Flushing systemd-resolved's cache", "not expected"); };
  EXPECT_NO_THROW(flush());
  EXPECT_TRUE(asked);
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "arguments"));
}

TEST(CacheFlush, ResolvedIsFlushedWhenItRunsAndItsFailureIsReported) {
  FlushFixture f;
  auto flush = f.flush("exit 0");
  int flushes = 0;
  flush.resolvedRuns = [] { return true; };
  flush.flushResolved = [&] { ++flushes; };
  flush();
  EXPECT_EQ(flushes, 1);
  flush.flushResolved = [] {
    throw SystemConfigurationError("Flushing systemd-resolved's cache", "org.freedesktop.DBus.Error.AccessDenied");
  };
  EXPECT_THROW(flush(), SystemConfigurationError);
}

TEST(CacheFlush, AToolThatCantBeStartedNamesItsCommand) {
  FlushFixture f;
  FakeNscdSocket nscd(f.dir.path() / "socket");
  auto flush = f.flush("exit 0");
  // No file exists at this path, so the start itself fails, and the cause is the system's error
  // text instead of an exit status.
  flush.nscdPath = (f.dir.path() / "missing").string();
  try {
    flush();
    FAIL();
  } catch (const SystemConfigurationError& error) {
    EXPECT_EQ(std::string(error.what()), flush.nscdPath + " -i hosts failed (No such file or directory)");
  }
}

}  // namespace
}  // namespace pulsebay::helper
