/*
 * Checks a lock file that one holder at a time can have. The tests build InstanceLock objects on
 * scratch paths, call acquire() and compare its result, or set XDG_RUNTIME_DIR and read the
 * default path. A lock lasts as long as its object, so the inner blocks decide when a lock or a
 * changed variable ends.
 */
#include "controllers/instance_lock.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/environment_variable.hpp"
#include "support/scratch_dir.hpp"

namespace pulsebay::app {
namespace {

TEST(InstanceLock, TheFirstHoldsItUntilItEndsAndASecondFindsItTaken) {
  test_support::ScratchDir dir;
  const auto path = dir.path() / "pulsebay.lock";
  {
    InstanceLock first(path);
    EXPECT_EQ(first.acquire(), InstanceLock::Result::acquired);
    // Asking again through the same object must not report its own lock as held elsewhere.
    EXPECT_EQ(first.acquire(), InstanceLock::Result::acquired);
    InstanceLock second(path);
    EXPECT_EQ(second.acquire(), InstanceLock::Result::heldElsewhere);
    // The mask also covers the set-id and sticky bits, so the mode must be exactly 0600.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  // The first one ended (its lock went with it): a new start runs.
  InstanceLock third(path);
  EXPECT_EQ(third.acquire(), InstanceLock::Result::acquired);
}

TEST(InstanceLock, ALinkOrAMissingFolderIsNotALock) {
  test_support::ScratchDir dir;
  std::filesystem::create_symlink(dir.path() / "elsewhere", dir.path() / "link.lock");
  EXPECT_EQ(InstanceLock(dir.path() / "link.lock").acquire(), InstanceLock::Result::unavailable);
  // The link's target didn't exist before, so its absence shows that acquire() made no file
  // through the link.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere"));
  EXPECT_EQ(InstanceLock(dir.path() / "missing" / "pulsebay.lock").acquire(), InstanceLock::Result::unavailable);
}

TEST(InstanceLock, LivesInTheRuntimeFolderOnly) {
  {
    testing::EnvironmentVariable runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(InstanceLock::defaultPath(), std::filesystem::path("/run/user/1000/pulsebay.lock"));
  }
  {
    testing::EnvironmentVariable runtime("XDG_RUNTIME_DIR", "relative/dir");
    EXPECT_EQ(InstanceLock::defaultPath(), std::nullopt);
  }
  {
    testing::EnvironmentVariable runtime("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(InstanceLock::defaultPath(), std::nullopt);
  }
}

}  // namespace
}  // namespace pulsebay::app
