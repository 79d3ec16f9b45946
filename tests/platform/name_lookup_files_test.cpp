// A name lookup is made only while the files the C library reads for it are regular files of a
// bounded size (or absent): a FIFO would hold it in open(), a device would be read without end.
#include "platform/name_lookup_files.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/scratch_dir.hpp"

namespace pulsebay {
namespace {

namespace fs = std::filesystem;
using NameLookupFiles::File;

TEST(NameLookupFiles, OnlyRegularFilesWithinTheirCapAreRead) {
  test_support::ScratchDir dir;
  const auto regular = dir.path() / "resolv.conf";
  std::ofstream(regular) << "nameserver 198.51.100.53\n";
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto large = dir.path() / "hosts";
  std::ofstream(large).close();
  fs::resize_file(large, (std::size_t{1} << 20) + 1);  // sparse: nothing is written
  const auto link = dir.path() / "link";
  fs::create_symlink(regular, link);
  constexpr std::size_t mib = std::size_t{1} << 20;

  const struct {
    const char* name;
    fs::path path;
    std::optional<std::string> problem;
  } cases[] = {
      {"a regular file", regular, std::nullopt},
      {"a link to one", link, std::nullopt},
      {"absent", dir.path() / "missing", std::nullopt},
      {"a FIFO", fifo, fifo.string() + " is not a regular file, so no name can be looked up"},
      {"a device read without end", "/dev/zero", "/dev/zero is not a regular file, so no name can be looked up"},
      {"a folder", dir.path(), dir.path().string() + " is a folder, not a file, so no name can be looked up"},
      {"over the cap", large, large.string() + " is larger than 1 MiB, so no name can be looked up"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NameLookupFiles::problem({{regular, mib}, {c.path, mib}}), c.problem);
  }
  // The first faulty file is named.
  EXPECT_EQ(NameLookupFiles::problem({{fifo, mib}, {"/dev/zero", mib}}),
            fifo.string() + " is not a regular file, so no name can be looked up");
}

}  // namespace
}  // namespace pulsebay
