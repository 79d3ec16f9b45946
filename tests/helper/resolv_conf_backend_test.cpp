#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "helper/helper_test_support.hpp"
#include "helper/resolv_conf_backend.hpp"
#include "helper/system_configuration_error.hpp"

namespace pulsebay::helper {
namespace {

using testing::ScratchDir;

std::string readText(const std::filesystem::path& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void writeText(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

const std::string original = "# made by hand\nsearch lan example.test\nnameserver 192.0.2.1\noptions edns0 trust-ad\n";

struct ResolvConfFixture {
  ResolvConfFixture() : paths{dir.path() / "resolv.conf", dir.path() / "resolv.conf.saved"}, backend(paths) {
    writeText(paths.file, original);
  }
  std::size_t filesInFolder() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
  }
  ScratchDir dir;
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
  struct stat info {};
  ASSERT_EQ(::stat(f.paths.file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  // A second switch keeps the very first file for the way back.
  f.backend.setDNS(std::vector<std::string>{"203.0.113.9"}, f.ids);
  EXPECT_EQ(readText(f.paths.saved), original);
  EXPECT_EQ(readText(f.paths.file), "# made by hand\nsearch lan example.test\noptions edns0 trust-ad\nnameserver 203.0.113.9\n");

  f.backend.setDNS(std::nullopt, f.ids);
  EXPECT_EQ(readText(f.paths.file), original);
  EXPECT_FALSE(std::filesystem::exists(f.paths.saved));
  // Reverting what was never changed leaves the file alone.
  f.backend.setDNS(std::nullopt, f.ids);
  EXPECT_EQ(readText(f.paths.file), original);
  EXPECT_EQ(f.filesInFolder(), 1u);  // no temporary file left behind
}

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
  std::filesystem::rename(f.paths.file, managed);
  std::filesystem::create_symlink(managed, f.paths.file);
  try {
    f.backend.setDNS(std::vector<std::string>{"198.51.100.1"}, f.ids);
    FAIL() << "a link was written through";
  } catch (const SystemConfigurationError& error) {
    EXPECT_EQ(error.step(), "Writing DNS settings for " + f.paths.file.string());
    EXPECT_EQ(std::string(error.what()), "Writing DNS settings for " + f.paths.file.string() + " failed (it links to " +
                                             managed.string() + ", which another program manages)");
  }
  EXPECT_TRUE(std::filesystem::is_symlink(f.paths.file));
  EXPECT_EQ(readText(managed), original);
  EXPECT_FALSE(std::filesystem::exists(f.paths.saved));
}

TEST(ResolvConfBackend, ReadersNeverSeeAPartialFile) {
  ResolvConfFixture f;
  const std::vector<std::string> first{"198.51.100.1", "198.51.100.2", "198.51.100.3"};
  const std::vector<std::string> second{"203.0.113.1", "2001:db8::53"};
  const std::set<std::string> whole{original, ResolvConfBackend::withNameservers(original, first),
                                    ResolvConfBackend::withNameservers(original, second)};
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      if (!whole.contains(readText(f.paths.file))) ++torn;
    }
  });
  for (int round = 0; round < 60; ++round) f.backend.setDNS(round % 2 ? second : first, f.ids);
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace pulsebay::helper
