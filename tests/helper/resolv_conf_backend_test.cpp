/*
 * Exercises a backend that swaps the nameserver lines of a resolv.conf and later puts the earlier
 * file back. Most tests build a fixture over a scratch folder, call setDNS with servers to switch
 * or with nullopt to revert, then compare the file, the saved copy beside it and the count of
 * folder entries. The digest on the copy's first line ties a switch to its revert: it tells
 * whether the file is still the one the backend wrote. The parameterised suite varies what happens
 * between the two calls, and the bind-mount test runs in a forked child that reports through its
 * exit status.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <thread>

#include "helper/helper_test_support.hpp"
#include "helper/resolv_conf_backend.hpp"
#include "helper/system_configuration_error.hpp"

namespace pulsebay::helper {
namespace {

using testing::ScratchDir;

// A file that can't be opened reads as an empty string, so a missing file and an empty one look
// alike here; tests that care about the difference also call exists.
std::string readText(const std::filesystem::path& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Truncates and rewrites the file in place, through a link if there is one. The temporary stream
// closes at the end of the statement, so the next line already sees the whole text.
void writeText(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// The nameserver line stands before the options line, so a switch visibly moves it: old nameserver
// lines go, the other lines keep their order and the new servers come last.
const std::string original = "# made by hand\nsearch lan example.test\nnameserver 192.0.2.1\noptions edns0 trust-ad\n";

// The saved copy: one comment line naming the digest of what was written, then the original.
std::string savedCopy(const std::string& before, const std::string& written) {
  // The two arguments can come from different moments: after two switches the body is still the
  // file from before the first, while the digest belongs to the text of the second.
  return "# Saved by pulsebay-helper before it changed the name servers; it wrote SHA-256 " +
         ResolvConfBackend::digest(written) + "\n" + before;
}

// The backend's callback captures this, so a fixture must stay at the address where it was built.
struct ResolvConfFixture {
  ResolvConfFixture()
      : paths{dir.path() / "resolv.conf", dir.path() / "resolv.conf.saved"},
        backend(paths, [this](const std::string& line) { notes.push_back(line); }) {
    // Runs after the members are initialised, so the backend is constructed before resolv.conf
    // exists and first meets the file in a later call.
    writeText(paths.file, original);
  }
  // Counts every directory entry, whatever its name, so a result of 1 proves that neither a saved
  // copy nor a temporary file is left beside resolv.conf.
  std::size_t filesInFolder() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
  }
  // Must stay ahead of paths, and paths ahead of backend: members are initialised in this order,
  // each from the one before, and destroyed in reverse, so the folder outlives the backend.
  ScratchDir dir;
  // Lines the backend hands to its callback; an empty list means it had nothing to tell the
  // administrator.
  std::vector<std::string> notes;
  ResolvConfPaths paths;
  ResolvConfBackend backend;
  const std::vector<std::string> ids{ResolvConfBackend::serviceID};
};

TEST(ResolvConfBackend, WritesNameserversKeepingTheRestAndRevertsToTheOriginal) {
  ResolvConfFixture f;
  const auto services = f.backend.services();
  ASSERT_EQ(services.size(), 1u);
  EXPECT_TRUE(services[0].enabled);
  EXPECT_FALSE(services[0].isVPN());

  f.backend.setDNS(std::vector<std::string>{"198.51.100.1", "2001:db8::1"}, f.ids);
  EXPECT_EQ(readText(f.paths.file),
            "# made by hand\nsearch lan example.test\noptions edns0 trust-ad\nnameserver 198.51.100.1\n"
            "nameserver 2001:db8::1\n");
  // The mask drops the file type and leaves the permission bits. Name lookups run inside ordinary
  // users' processes, so the rewritten file has to stay readable by everyone.
  struct stat info {};
  ASSERT_EQ(::stat(f.paths.file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  // A second switch keeps the very first file for the way back, with the digest of the new one.
  f.backend.setDNS(std::vector<std::string>{"203.0.113.9"}, f.ids);
  const std::string second = "# made by hand\nsearch lan example.test\noptions edns0 trust-ad\nnameserver 203.0.113.9\n";
  EXPECT_EQ(readText(f.paths.file), second);
  EXPECT_EQ(readText(f.paths.saved), savedCopy(original, second));

  f.backend.setDNS(std::nullopt, f.ids);
  EXPECT_EQ(readText(f.paths.file), original);
  EXPECT_FALSE(std::filesystem::exists(f.paths.saved));
  // Reverting what was never changed leaves the file alone.
  f.backend.setDNS(std::nullopt, f.ids);
  EXPECT_EQ(readText(f.paths.file), original);
  EXPECT_EQ(f.filesInFolder(), 1u);  // no temporary file left behind
  EXPECT_TRUE(f.notes.empty());
}

// An id the backend doesn't serve and an empty id list both have to be no-ops: the text is
// unchanged and no saved copy appears, so one entry remains.
TEST(ResolvConfBackend, OtherIdsTouchNothing) {
  ResolvConfFixture f;
  f.backend.setDNS(std::vector<std::string>{"198.51.100.1"}, {"eth0"});
  f.backend.setDNS(std::vector<std::string>{"198.51.100.1"}, {});
  EXPECT_EQ(readText(f.paths.file), original);
  EXPECT_EQ(f.filesInFolder(), 1u);
}

TEST(ResolvConfBackend, RefusesAResolvConfThatLinksToAManagersFile) {
  ResolvConfFixture f;
  const auto managed = f.dir.path() / "stub-resolv.conf";
  // After the rename and the link, reading resolv.conf still yields the original text; only the
  // link itself shows that the file belongs to someone else.
  std::filesystem::rename(f.paths.file, managed);
  std::filesystem::create_symlink(managed, f.paths.file);
  try {
    f.backend.setDNS(std::vector<std::string>{"198.51.100.1"}, f.ids);
    FAIL() << "a link was written through";
  } catch (const SystemConfigurationError& error) {
    // step() names the operation alone, while what() adds the reason in brackets, including the
    // link's target.
    EXPECT_EQ(error.step(), "Writing DNS settings for " + f.paths.file.string());
    EXPECT_EQ(std::string(error.what()), "Writing DNS settings for " + f.paths.file.string() + " failed (it links to " +
                                             managed.string() + ", which another program manages)");
  }
  // A refusal has to leave the link, its target and the folder as they were; a saved copy left
  // here would give a later revert something to act on.
  EXPECT_TRUE(std::filesystem::is_symlink(f.paths.file));
  EXPECT_EQ(readText(managed), original);
  EXPECT_FALSE(std::filesystem::exists(f.paths.saved));
}

TEST(ResolvConfBackend, ReadersNeverSeeAPartialFile) {
  ResolvConfFixture f;
  const std::vector<std::string> first{"198.51.100.1", "198.51.100.2", "198.51.100.3"};
  const std::vector<std::string> second{"203.0.113.1", "2001:db8::53"};
  // These three texts cover every state the reader may meet: replacing the servers of an already
  // switched file gives the same text as replacing those of the original.
  const std::set<std::string> whole{original, ResolvConfBackend::withNameservers(original, first),
                                    ResolvConfBackend::withNameservers(original, second)};
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      // A moment in which the file is missing counts as torn too, because readText then returns an
      // empty string, which isn't in the set.
      if (!whole.contains(readText(f.paths.file))) ++torn;
    }
  });
  // Even rounds write the first list and odd rounds the second, so the length of the file changes
  // each time and a mixture of the two would show.
  for (int round = 0; round < 60; ++round) f.backend.setDNS(round % 2 ? second : first, f.ids);
  // Has to come before the join, since the reader loops until it sees the flag.
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
}

TEST(ResolvConfBackend, ARevertLeavesAFileAnotherProgramRewroteSince) {
  ResolvConfFixture f;
  f.backend.setDNS(std::vector<std::string>{"198.51.100.1"}, f.ids);
  // A DHCP client writes the file afresh between our switch and the revert.
  const std::string dhcp = "# written by the DHCP client\nnameserver 192.0.2.53\n";
  writeText(f.paths.file, dhcp);
  f.backend.setDNS(std::nullopt, f.ids);
  EXPECT_EQ(readText(f.paths.file), dhcp);
  EXPECT_FALSE(std::filesystem::exists(f.paths.saved));  // out of date: never put back later
  EXPECT_EQ(f.filesInFolder(), 1u);
}

// What became of resolv.conf between our switch and the way back, and whether the original is put
// back. Only the exact bytes we wrote count as ours.
struct AfterSwitch {
  // Serves as the failure text and, with its punctuation replaced, as the test's name, so it must
  // stay unique among the cases.
  const char* what;
  // Runs after the switch and before the revert. It changes files on disk only, which is why a
  // const fixture is enough.
  std::function<void(const ResolvConfFixture&)> change;
  bool putBack;

  // GoogleTest finds this by argument-dependent lookup; without it a failing parameter would be
  // printed as raw bytes.
  friend void PrintTo(const AfterSwitch& after, std::ostream* out) { *out << after.what; }
};

class ResolvConfRevert : public ::testing::TestWithParam<AfterSwitch> {};

TEST_P(ResolvConfRevert, PutsTheOriginalBackOnlyOverTheExactFileItWrote) {
  ResolvConfFixture f;
  f.backend.setDNS(std::vector<std::string>{"198.51.100.1"}, f.ids);
  GetParam().change(f);
  // The overloads taking an error code return false for a missing path instead of throwing, which
  // the "removed" case relies on.
  std::error_code error;
  // is_symlink looks at the path itself while exists follows it, so both are recorded to prove
  // that the revert changed neither the kind of file nor its presence.
  const bool link = std::filesystem::is_symlink(f.paths.file, error);
  const bool present = std::filesystem::exists(f.paths.file, error);
  const std::string before = present ? readText(f.paths.file) : "";

  f.backend.setDNS(std::nullopt, f.ids);
  EXPECT_FALSE(std::filesystem::exists(f.paths.saved)) << "the copy goes in every case";
  if (GetParam().putBack) {
    EXPECT_EQ(readText(f.paths.file), original);
    EXPECT_TRUE(f.notes.empty());
    return;
  }
  EXPECT_EQ(std::filesystem::is_symlink(f.paths.file, error), link);
  EXPECT_EQ(std::filesystem::exists(f.paths.file, error), present);
  if (present) {
    EXPECT_EQ(readText(f.paths.file), before);
  }
  // Fatal on purpose of the next check: with an empty list, notes[0] would read out of range.
  ASSERT_EQ(f.notes.size(), 1u) << "one line for the administrator";
  EXPECT_EQ(f.notes[0], f.paths.file.string() +
                            " was changed by another program after the DNS switch; left as it is, and the copy saved "
                            "before the switch (" + f.paths.saved.string() + ") removed");
}

// Initialised after `original`, which stands higher in this same file; moving it above that
// constant would build it from a string not yet constructed.
const std::string ourFile = ResolvConfBackend::withNameservers(original, {"198.51.100.1"});

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolvConfRevert,
    ::testing::Values(
        AfterSwitch{"untouched", [](const ResolvConfFixture&) {}, true},
        AfterSwitch{"rewritten by a DHCP client with the same lines and another nameserver",
                    [](const ResolvConfFixture& f) {
                      writeText(f.paths.file, ResolvConfBackend::withNameservers(original, {"192.0.2.99"}));
                    },
                    false},
        AfterSwitch{"the same servers written again in another order of lines",
                    [](const ResolvConfFixture& f) {
                      // An empty server list strips the nameserver lines, so the result holds the
                      // same server and the same other lines, with the nameserver first instead of
                      // last.
                      writeText(f.paths.file, "nameserver 198.51.100.1\n" + ResolvConfBackend::withNameservers(original, {}));
                    },
                    false},
        AfterSwitch{"a blank line added", [](const ResolvConfFixture& f) { writeText(f.paths.file, ourFile + "\n"); },
                    false},
        AfterSwitch{"rewritten by another program with exactly our bytes",
                    [](const ResolvConfFixture& f) { writeText(f.paths.file, ourFile); }, true},
        AfterSwitch{"made a link to a manager's file",
                    [](const ResolvConfFixture& f) {
                      // The target holds exactly our bytes, so comparing contents alone would call
                      // the file ours; the link is what rules out putting the original back.
                      writeText(f.dir.path() / "stub", ourFile);
                      std::filesystem::remove(f.paths.file);
                      std::filesystem::create_symlink(f.dir.path() / "stub", f.paths.file);
                    },
                    false},
        AfterSwitch{"removed", [](const ResolvConfFixture& f) { std::filesystem::remove(f.paths.file); }, false},
        AfterSwitch{"the copy's digest line edited by hand",
                    [](const ResolvConfFixture& f) {
                      // The first line no longer names a digest, so nothing proves that the file
                      // is ours. It stays switched even though nobody touched it.
                      writeText(f.paths.saved, "# kept by hand\n" + original);
                    },
                    false}),
    [](const auto& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores: "a blank line added" becomes
      // a_blank_line_added. The cast matters because isalnum is undefined for negative char
      // values.
      for (const char c : std::string_view(info.param.what)) name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
      return name;
    });

TEST(ResolvConfBackend, ASwitchOverAFileAnotherProgramWroteTakesThatFileAsTheOriginal) {
  ResolvConfFixture f;
  f.backend.setDNS(std::vector<std::string>{"198.51.100.1"}, f.ids);
  // The DHCP client hands out another server and another search domain; then the user switches again.
  const std::string dhcp = "search office.example.test\nnameserver 192.0.2.99\n";
  writeText(f.paths.file, dhcp);
  // The file no longer matches the digest from the first switch, so this call saves the DHCP text
  // afresh and the handmade original is given up.
  f.backend.setDNS(std::vector<std::string>{"203.0.113.9"}, f.ids);
  EXPECT_EQ(readText(f.paths.file), "search office.example.test\nnameserver 203.0.113.9\n");
  EXPECT_EQ(readText(f.paths.saved), savedCopy(dhcp, readText(f.paths.file)));
  f.backend.setDNS(std::nullopt, f.ids);
  EXPECT_EQ(readText(f.paths.file), dhcp) << "the DHCP client's file, not the stale first one";
  EXPECT_TRUE(f.notes.empty());
}

// Runs `body` in a child process with a mount namespace of its own (and, without root, a user
// namespace in which the caller is root); its exit status is the result, 77 when namespaces can't
// be made here.
int inMountNamespace(const std::function<int()>& body) {
  // Read before unshare: inside a new user namespace without a mapping these calls return the
  // overflow ids, which would be useless in the maps below.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  const pid_t child = ::fork();
  if (child < 0) return 77;
  // The child leaves through _exit alone, so it never runs the parent's destructors, which own the
  // scratch folder, nor the rest of the test program. Changes to memory are lost with it; files
  // and the status remain.
  if (child == 0) {
    if (::geteuid() != 0) {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
      const auto write = [](const char* path, const std::string& text) {
        const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
        // A short write counts as failure, because the kernel takes an id map in a single write.
        const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) ::close(fd);
        return ok;
      };
      // The order matters: an unprivileged process may write gid_map only after setgroups is
      // denied. For uid 1000 the map reads "0 1000 1", making that one user root inside.
      if (!write("/proc/self/setgroups", "deny") || !write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        ::_exit(77);
      }
    } else if (::unshare(CLONE_NEWNS) != 0) {
      ::_exit(77);
    }
    // Stops mounts made in the child from spreading to the parent's namespace, where they would
    // outlive the test.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal gives 99, apart from the body's own codes and from 77 for a skip.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST(ResolvConfBackend, ABindMountedFileIsWrittenInPlaceAndAFailedWriteLeavesNoCopy) {
  ResolvConfFixture f;
  const auto source = f.dir.path() / "mounted";
  writeText(source, original);
  // Expectations that fail in the child would be lost to the parent, so each check returns a
  // number of its own, and 0 means all passed.
  const int result = inMountNamespace([&] {
    // The file can't be renamed over while something is mounted on it.
    if (::mount(source.c_str(), f.paths.file.c_str(), nullptr, MS_BIND, nullptr) != 0) return 77;
    try {
      f.backend.setDNS(std::vector<std::string>{"198.51.100.1"}, f.ids);
    } catch (const std::exception&) {
      return 1;
    }
    if (readText(f.paths.file) != ResolvConfBackend::withNameservers(original, {"198.51.100.1"})) return 2;
    if (readText(f.paths.saved) != savedCopy(original, readText(f.paths.file))) return 3;
    f.backend.setDNS(std::nullopt, f.ids);
    if (readText(f.paths.file) != original || std::filesystem::exists(f.paths.saved)) return 4;

    // Read-only now: the write fails, and the copy it made is gone with it.
    if (::mount(nullptr, f.paths.file.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) return 77;
    // Only the mounted file is read-only; the folder still accepts the saved copy, so the failing
    // step is the write to resolv.conf itself.
    try {
      f.backend.setDNS(std::vector<std::string>{"198.51.100.1"}, f.ids);
      return 5;
    } catch (const SystemConfigurationError& error) {
      if (error.step() != "Writing DNS settings for " + f.paths.file.string()) return 6;
    }
    if (std::filesystem::exists(f.paths.saved) || readText(f.paths.file) != original) return 7;
    return f.filesInFolder() == 2 ? 0 : 8;  // the file and its source: no temporary file left
  });
  if (result == 77) GTEST_SKIP() << "no mount namespace can be made here";
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace pulsebay::helper
