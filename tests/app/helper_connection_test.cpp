/*
 * Runs HelperConnection against the real helper service and socket server over a socket in a
 * scratch folder, with fakes standing in for the DNS writer, the polkit questions and the helper's
 * registration. The test thread drives each request to its result with runOnMain while
 * ServedHelper runs its own loop thread and two workers, so the writer and authorizer guard their
 * lists with a mutex. A change that succeeds gives nullopt and a failed one gives a sentence,
 * whereas nullopt from version() means that no helper answered. Ending a ServedHelper's scope
 * plays the helper's exit.
 */
#include "controllers/helper_connection.hpp"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <QTest>

#include <gtest/gtest.h>

#include "controllers/main_thread_executor.hpp"
#include "dns/server_list_validator.hpp"
#include "helper/helper_service.hpp"
#include "run_on_main.hpp"
#include "support/scratch_dir.hpp"

namespace pulsebay::app {
namespace {

using namespace std::chrono_literals;
using testing::runOnMain;
using test_support::ScratchDir;

// Records what the helper asked of the system; called on the helper's workers.
struct RecordingWriter : DNSWriting {
  std::vector<NetworkServiceInfo> services() override {
    return {{"eth", "Wired", true, "Ethernet", std::nullopt}};
  }
  // A reset (nullopt) is recorded as an empty list, so writes can't tell the two apart. The second
  // argument isn't recorded.
  void setDNS(const std::optional<std::vector<std::string>>& servers, const std::vector<std::string>&) override {
    std::lock_guard lock(mutex);
    writes.push_back(servers.value_or(std::vector<std::string>{}));
  }
  void flushCache() override {
    std::lock_guard lock(mutex);
    ++flushes;
  }
  // Takes the lock because a worker may be appending while the test asks.
  std::size_t writeCount() {
    std::lock_guard lock(mutex);
    return writes.size();
  }
  std::mutex mutex;
  std::vector<std::vector<std::string>> writes;
  int flushes = 0;
};

// polkit's part: answers at once, or holds every question like a prompt nobody answers until the
// test releases it.
struct ScriptedAuthorizer : helper::PeerAuthorizer {
  // Either keeps the question or answers it before returning. The returned Cancel does nothing, so
  // a question whose asker has given up stays in held and still gets its answer from release().
  Cancel authorize(const PeerCredentials&, const std::string&, bool, Done done) override {
    std::lock_guard lock(mutex);
    if (holding) {
      held.push_back(std::move(done));
    } else {
      done(answer);
    }
    return [] {};
  }
  std::size_t heldCount() {
    std::lock_guard lock(mutex);
    return held.size();
  }
  // Answers the held questions with the given answer. Holding also ends, so later questions get
  // the answer field instead.
  void release(PolkitAnswer given) {
    std::vector<Done> waiting;
    {
      std::lock_guard lock(mutex);
      waiting = std::move(held);
      // A moved-from vector may hold anything, so it is emptied explicitly to keep heldCount()
      // right.
      held.clear();
      holding = false;
    }
    // Runs after the lock is dropped, because a callback that asked another question would
    // otherwise deadlock on the mutex.
    for (auto& done : waiting) done(given);
  }
  std::mutex mutex;
  bool holding = false;
  PolkitAnswer answer = PolkitAnswer::authorized;
  std::vector<Done> held;
};

// The helper's real service and socket server on a socket in a scratch folder, on a thread of its
// own, until destroyed (as when the helper exits).
class ServedHelper {
 public:
  // Keeps references to the writer and authorizer, so both must outlive this object; the fixture's
  // members do, as each test's helper is a local variable.
  ServedHelper(const std::string& path, RecordingWriter& writer, ScriptedAuthorizer& authorizer)
      : work_(io_.get_executor()),
        service_(io_.get_executor(), workers_.get_executor(), writer, authorizer),
        server_(io_, HelperSocketServer::bind(io_, path), service_) {
    server_.start();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~ServedHelper() {
    asio::post(io_, [this] { server_.stop(); });
    work_.reset();
    io_.stop();
    // The thread must have ended before the members it uses are destroyed, and destroying a
    // std::thread that is still joinable would terminate the program.
    thread_.join();
    // Waits for work already given to the pool, so no worker touches the writer once the helper is
    // gone.
    workers_.join();
  }

 private:
  asio::io_context io_;
  // Keeps run() from returning whenever the loop has nothing to do between requests.
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::thread_pool workers_{2};
  helper::HelperService service_;
  HelperSocketServer server_;
  std::thread thread_;
};

struct FakeRegistrar : HelperRegistrar {
  HelperRegistration registration() override {
    ++reads;
    return current;
  }
  std::optional<std::string> registerHelper() override {
    // Noted so that a test can compare it with its own thread.
    registeredOn = std::this_thread::get_id();
    return registerFailure;
  }
  std::optional<std::string> unregister() override { return std::nullopt; }

  std::atomic<HelperRegistration> current = HelperRegistration::notRegistered;
  std::atomic<int> reads = 0;
  std::optional<std::string> registerFailure;
  std::optional<std::thread::id> registeredOn;
};

class HelperConnectionTest : public ::testing::Test {
 protected:
  // The expected uid is the test's own, because one process holds both ends of the socket. Both
  // deadlines get the same value, and 10 s leaves ample time for tests that don't aim at a
  // timeout.
  HelperChannelOptions options(std::chrono::milliseconds deadline = 10s) const {
    HelperChannelOptions result;
    result.socketPath = socketPath;
    result.expectedUid = ::getuid();
    result.versionDeadline = deadline;
    result.changeDeadline = deadline;
    return result;
  }
  // May be called before any helper is served, as the tests of an absent and of a restarted helper
  // do.
  std::shared_ptr<HelperConnection> connect(std::chrono::milliseconds deadline = 10s) {
    return std::make_shared<HelperConnection>(mainThreadExecutor(), registrar, options(deadline));
  }

  ScratchDir dir;
  // Built from dir, which therefore has to be declared first.
  std::string socketPath = (dir.path() / "helper.sock").string();
  RecordingWriter writer;
  ScriptedAuthorizer authorizer;
  std::shared_ptr<FakeRegistrar> registrar = std::make_shared<FakeRegistrar>();
};

TEST_F(HelperConnectionTest, RepliesAndTheHelpersSentencesComeBackUnchanged) {
  ServedHelper helper(socketPath, writer, authorizer);
  auto connection = connect();

  EXPECT_EQ(runOnMain(connection->version()), std::optional<std::string>("1"));
  EXPECT_EQ(runOnMain(connection->setDNS({"198.51.100.53", "2001:db8::53"})),
            std::nullopt);
  EXPECT_EQ(runOnMain(connection->flushCache()), std::nullopt);
  {
    std::lock_guard lock(writer.mutex);
    EXPECT_EQ(writer.writes, (std::vector<std::vector<std::string>>{{"198.51.100.53", "2001:db8::53"}}));
    EXPECT_EQ(writer.flushes, 1);
  }

  // One more than the limit of 8, so the reply must be the validator's own sentence.
  const std::vector<std::string> nine(9, "198.51.100.1");
  const auto tooMany = runOnMain(connection->setDNS(nine));
  EXPECT_EQ(tooMany, ServerListError::tooMany(8).message());

  authorizer.answer = PolkitAnswer::notAuthorized;
  EXPECT_EQ(runOnMain(connection->flushCache()),
            std::optional<std::string>(helper::HelperService::flushRefused));
}

// With no socket file the system's error is ENOENT, whose text ends the sentence; version() has no
// room for a reason and gives nullopt.
TEST_F(HelperConnectionTest, AnUnreachableHelperGivesTheConnectionsSentenceButNoVersion) {
  auto connection = connect();
  EXPECT_EQ(runOnMain(connection->version()), std::nullopt);
  const auto failed = runOnMain(connection->setDNS({"198.51.100.53"}));
  EXPECT_EQ(failed, std::string(HelperConnection::unreachablePrefix) + "No such file or directory.");
}

TEST_F(HelperConnectionTest, GivingUpAtTheDeadlineClosesTheConnectionSoTheHelperWritesNothingLater) {
  ServedHelper helper(socketPath, writer, authorizer);
  auto connection = connect(300ms);
  authorizer.holding = true;  // the approval prompt stays open

  const auto outcome = runOnMain(connection->setDNS({"198.51.100.53"}));
  EXPECT_EQ(outcome, std::string(HelperConnection::unreachablePrefix) + "it didn't answer in time.");
  // Shows that the request had reached the approval question when time ran out, without which the
  // rest would prove nothing.
  ASSERT_EQ(authorizer.heldCount(), 1u);

  // The administrator approves after the application gave up: nothing may be written now.
  authorizer.release(PolkitAnswer::authorized);
  EXPECT_EQ(runOnMain(connection->version()), std::optional<std::string>("1"))
      << "the next request opens a new connection";
  // A missing write can only be shown by waiting: a late one has 200 ms to turn up.
  QTest::qWait(200);
  EXPECT_EQ(writer.writeCount(), 0u);
}

TEST_F(HelperConnectionTest, ReconnectsAfterTheHelperRestarts) {
  // Its socket stays behind, refusing connections, which are tried again until the deadline.
  auto connection = connect(3s);
  {
    // The inner scope ends this helper while the connection object lives on.
    ServedHelper helper(socketPath, writer, authorizer);
    EXPECT_EQ(runOnMain(connection->version()), std::optional<std::string>("1"));
  }
  QTest::qWait(100);  // the helper's end closing reaches the loop
  EXPECT_EQ(runOnMain(connection->version()), std::nullopt)
      << "no helper now";
  // Binds the same path again, although the first helper's socket file may still be there.
  ServedHelper restarted(socketPath, writer, authorizer);
  EXPECT_EQ(runOnMain(connection->flushCache()), std::nullopt);
}

TEST_F(HelperConnectionTest, RegistrationIsReadAnewAndInstallingWaitsOffTheMainThread) {
  auto connection = connect();
  EXPECT_EQ(connection->registration(), HelperRegistration::notRegistered);
  registrar->current = HelperRegistration::requiresApproval;
  EXPECT_EQ(connection->registration(), HelperRegistration::requiresApproval);
  // One read for each registration() call; a remembered value would leave the count at 1.
  EXPECT_EQ(registrar->reads, 2);

  EXPECT_EQ(runOnMain(connection->registerHelper()), std::nullopt);
  ASSERT_TRUE(registrar->registeredOn);
  EXPECT_NE(*registrar->registeredOn, std::this_thread::get_id());

  registrar->registerFailure = "Enabling the helper's socket failed (org.freedesktop.DBus.Error.AccessDenied)";
  EXPECT_EQ(runOnMain(connection->registerHelper()),
            registrar->registerFailure);
}

}  // namespace
}  // namespace pulsebay::app
