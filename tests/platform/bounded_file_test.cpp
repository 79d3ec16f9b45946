/*
 * Runs BoundedFile::read on real files in a temporary folder made afresh for each test, and checks
 * both outcomes it can return: the text, or a Failure whose fault gives the kind and whose
 * sentence starts with the path. One test walks through paths that must be refused, another
 * through a file its reader has no permission for, and the rest through sizes around a cap, a
 * followed link and a file under /proc. The fixture's folder is the only state the helpers share.
 */
#include "platform/bounded_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace pulsebay {
namespace {

namespace fs = std::filesystem;
using BoundedFile::Fault;

class BoundedFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string;
    // afterwards it holds the folder's real name.
    std::string pattern = (fs::temp_directory_path() / "bounded-file-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // Only one test creates this file; the error_code overload keeps the others' teardown from
    // throwing when it is absent.
    fs::permissions(dir_ / "unreadable", fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }
  fs::path write(const char* name, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is flushed before
    // the path is returned.
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }
  fs::path dir_;
};

struct FaultCase {
  const char* name;
  std::function<fs::path(const fs::path& dir)> make;
  Fault fault;
  const char* words;  // what the sentence says after the file's name
};

TEST_F(BoundedFileTest, RefusesWhatIsNotASmallRegularFile) {
  const FaultCase cases[] = {
      {"a device that never ends", [](const fs::path&) { return fs::path("/dev/zero"); }, Fault::notRegular,
       " is not a regular file"},
      {"a FIFO without a writer",
       [](const fs::path& dir) {
         // An ordinary blocking open() for reading would wait here for a writer, so a wrong reader
         // hangs this case instead of failing it.
         EXPECT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
         return dir / "fifo";
       },
       Fault::notRegular, " is not a regular file"},
      {"a folder",
       [](const fs::path& dir) {
         fs::create_directory(dir / "folder");
         return dir / "folder";
       },
       Fault::notRegular, " is a folder, not a file"},
      {"a 100 MB file",
       [](const fs::path& dir) {
         const int fd = ::open((dir / "huge").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
         // Extends the file without writing its content; 100,000,000 bytes is far above the cap of
         // 1,048,576.
         EXPECT_EQ(::ftruncate(fd, 100'000'000), 0);
         ::close(fd);
         return dir / "huge";
       },
       Fault::tooLarge, " is larger than 1 MiB"},
      {"a link loop",
       [](const fs::path& dir) {
         fs::create_symlink(dir / "b", dir / "a");
         fs::create_symlink(dir / "a", dir / "b");
         return dir / "a";
       },
       Fault::unreadable, " cannot be read (too many links, or a link loop)"},
      {"a link to a FIFO",
       [](const fs::path& dir) {
         EXPECT_EQ(::mkfifo((dir / "fifo2").c_str(), 0600), 0);
         fs::create_symlink(dir / "fifo2", dir / "to-fifo");
         return dir / "to-fifo";
       },
       Fault::notRegular, " is not a regular file"},
      {"a missing file", [](const fs::path& dir) { return dir / "absent"; }, Fault::missing, " does not exist"},
      {"a file below a file",
       [](const fs::path& dir) {
         std::ofstream(dir / "plain") << "x";
         // Opening this path fails with ENOTDIR rather than ENOENT, yet it is expected to count as
         // missing too.
         return dir / "plain" / "below";
       },
       Fault::missing, " does not exist"},
  };
  for (const auto& c : cases) {
    // The cases share one folder, so each needs names of its own: a second mkfifo on "fifo" would
    // fail.
    const fs::path file = c.make(dir_);
    const auto result = BoundedFile::read(file);
    const auto* failure = std::get_if<BoundedFile::Failure>(&result);
    ASSERT_NE(failure, nullptr) << c.name;
    EXPECT_EQ(failure->fault, c.fault) << c.name;
    EXPECT_EQ(failure->sentence, file.string() + c.words) << c.name;
  }
}

TEST_F(BoundedFileTest, AnUnreadableFileIsNamed) {
  const fs::path file = write("unreadable", "secret");
  fs::permissions(file, fs::perms::none);
  // Returns a bool instead of using EXPECT, since a failure recorded in the forked child would not
  // reach the parent's results.
  const auto refused = [&file] {
    const auto result = BoundedFile::read(file);
    const auto* failure = std::get_if<BoundedFile::Failure>(&result);
    return failure != nullptr && failure->fault == Fault::unreadable &&
           failure->sentence == file.string() + " cannot be read (Permission denied)";
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(refused());
    return;
  }
  // Root reads every file whatever its mode: the read is tried by a child that became nobody.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_exec);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user is no longer root, setgid would be refused. The child
    // reports by exit status: 0 for the expected refusal, 1 for anything else, 2 when it could not
    // change user.
    const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
    ::_exit(!dropped ? 2 : refused() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "could not become an ordinary user to try the read";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "nobody read a file of mode 000, or the sentence differs";
}

TEST_F(BoundedFileTest, ReadsRegularFilesUpToTheCap) {
  // The explicit length of 3 in the binary row keeps its text from ending at the leading NUL.
  const struct {
    const char* name;
    std::string text;
    std::size_t cap;
    bool fits;
  } cases[] = {
      {"empty", "", 16, true},
      {"exactlyTheCap", std::string(16, 'a'), 16, true},
      {"oneOverTheCap", std::string(17, 'a'), 16, false},
      {"binary", std::string("\0\xff\n", 3), 16, true},
  };
  for (const auto& c : cases) {
    const fs::path file = write(c.name, c.text);
    const auto result = BoundedFile::read(file, c.cap);
    if (c.fits) {
      EXPECT_EQ(std::get<std::string>(result), c.text) << c.name;
    } else {
      EXPECT_EQ(std::get<BoundedFile::Failure>(result).sentence, file.string() + " is larger than 16 bytes") << c.name;
    }
  }
}

TEST_F(BoundedFileTest, FollowsALinkToARegularFile) {
  write("target", "hello");
  fs::create_symlink(dir_ / "target", dir_ / "link");
  EXPECT_EQ(BoundedFile::readOrNone(dir_ / "link"), "hello");
}

TEST_F(BoundedFileTest, ReadsKernelFilesThatReportNoSize) {
  // The size stat reports for such a file is 0, so a reader relying on it would return nothing.
  const auto text = BoundedFile::readOrNone("/proc/self/stat");
  ASSERT_TRUE(text.has_value());
  EXPECT_FALSE(text->empty());
}

}  // namespace
}  // namespace pulsebay
