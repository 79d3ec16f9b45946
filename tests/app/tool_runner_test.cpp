#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "controllers/tool_runner.hpp"
#include "environment_variable.hpp"
#include "platform/problem_lines.hpp"
#include "support/scratch_dir.hpp"

namespace pulsebay::app {
namespace {

using std::filesystem::path;
using testing::EnvironmentVariable;

#ifdef PULSEBAY_PROGRAM
// The program as built, run from its build folder, finds both tools built with it, with nothing on PATH.
TEST(ToolLookup, TheBuiltProgramFindsTheToolsBuiltWithIt) {
  for (const auto& [name, built] : {std::pair{"pulsebay-nettop", PULSEBAY_NETTOP},
                                    std::pair{"pulsebay-netquality", PULSEBAY_NETQUALITY}}) {
    const auto search = findTool(name, PULSEBAY_PROGRAM, "");
    ASSERT_TRUE(search.found) << name;
    EXPECT_EQ(std::filesystem::canonical(*search.found), std::filesystem::canonical(built)) << name;
  }
}
#endif

// Installed, the tools sit beside the program or on PATH; a build tree's file only counts when it
// names a tool that is there.
TEST(ToolLookup, BesideThenBuildTreeThenPath) {
  test_support::ScratchDir dir;
  const auto tool = [&](const std::string& relative) {
    const auto file = dir.write(relative, "#!/bin/sh\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return path(file);
  };
  const auto program = dir.path() / "bin/pulsebay";
  const auto pathDirs = "relative/bin:" + (dir.path() / "path1").string() + ":" + (dir.path() / "path2").string();
  dir.write("path1/pulsebay-nettop", "not runnable\n");
  const auto onPath = tool("path2/pulsebay-nettop");
  tool("relative/bin/pulsebay-nettop");

  auto search = findTool("pulsebay-nettop", program, pathDirs);
  EXPECT_EQ(search.found, onPath);
  // Each folder in order; the relative PATH entry isn't one.
  EXPECT_EQ(search.places, (std::vector<path>{dir.path() / "bin", dir.path() / "path1", dir.path() / "path2"}));

  const auto built = tool("tree/system-tools/nettop/pulsebay-nettop");
  dir.write("bin/build-tree-tools", "pulsebay-netquality=/nowhere/pulsebay-netquality\n"
                                    "pulsebay-nettop=" + built.string() + "\n");
  search = findTool("pulsebay-nettop", program, pathDirs);
  EXPECT_EQ(search.found, built);
  EXPECT_EQ(search.places, (std::vector<path>{dir.path() / "bin", built.parent_path()}));
  // A tool the file names but that isn't there: PATH as before.
  search = findTool("pulsebay-netquality", program, pathDirs);
  EXPECT_EQ(search.found, std::nullopt);
  EXPECT_EQ(search.places, (std::vector<path>{dir.path() / "bin", "/nowhere", dir.path() / "path1",
                                              dir.path() / "path2"}));

  const auto beside = tool("bin/pulsebay-nettop");
  search = findTool("pulsebay-nettop", program, pathDirs);
  EXPECT_EQ(search.found, beside);
  EXPECT_EQ(search.places, std::vector<path>{dir.path() / "bin"});
}

// A tool found nowhere is said once on standard error, naming it and where it was looked for, and
// is given as an empty path, which the runner doesn't start.
TEST(ToolLookup, AMissingToolIsSaidOnceWithThePlacesLooked) {
  test_support::ScratchDir dir;
  std::filesystem::create_directories(dir.path() / "empty");
  EnvironmentVariable searchPath("PATH", (dir.path() / "empty").c_str());
  std::vector<std::string> lines;
  ProblemLines::setSinkForTesting([&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(bundledToolPath(BundledTool::nettop), "");
  EXPECT_EQ(bundledToolPath(BundledTool::nettop), "");
  ProblemLines::setSinkForTesting({});
  ASSERT_EQ(lines.size(), 1u);
  const auto self = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  EXPECT_NE(lines[0].find("pulsebay-nettop wasn't found in " + self + " or " + (dir.path() / "empty").string() +
                          ", so per-app traffic can't be shown."),
            std::string::npos)
      << lines[0];
}

}  // namespace
}  // namespace pulsebay::app
