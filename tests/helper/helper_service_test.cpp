#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "helper/helper_service.hpp"
#include "helper/system_configuration_error.hpp"
#include "helper/helper_test_support.hpp"

namespace pulsebay::helper {
namespace {

using namespace std::chrono_literals;
using testing::ScratchDir;

// Records what the service asked of the system. The service calls it on a worker thread and the
// test reads after a reply through a socket, an order ThreadSanitizer can't see: everything it
// shares with the test is under its lock or atomic.
struct FakeWriter : DNSWriting {
  std::vector<NetworkServiceInfo> services() override {
    std::lock_guard lock(mutex);
    ++serviceReads;
    return {{"wifi", "Wi-Fi", true, "Wi-Fi", std::nullopt}, {"wg", "Tunnel", true, "VPN", std::nullopt}};
  }
  void setDNS(const std::optional<std::vector<std::string>>& servers, const std::vector<std::string>& ids) override {
    std::lock_guard lock(mutex);
    writes.emplace_back(servers, ids);
  }
  void flushCache() override {
    std::lock_guard lock(mutex);
    ++flushes;
    if (flushFailure) throw SystemConfigurationError("/usr/sbin/nscd -i hosts", "exit status 1");
  }
  std::size_t writeCount() {
    std::lock_guard lock(mutex);
    return writes.size();
  }
  auto writesSoFar() {
    std::lock_guard lock(mutex);
    return writes;
  }
  std::pair<int, int> serviceReadsAndFlushes() {
    std::lock_guard lock(mutex);
    return {serviceReads, flushes};
  }

  std::mutex mutex;
  int serviceReads = 0;
  int flushes = 0;
  std::atomic<bool> flushFailure = false;
  std::vector<std::pair<std::optional<std::vector<std::string>>, std::vector<std::string>>> writes;
};

// Answers from a script, on a thread of its own like polkit's replies; can hold its answer until
// released, like a prompt the user hasn't answered.
struct FakeAuthorizer : PeerAuthorizer {
  ~FakeAuthorizer() override {
    for (auto& thread : answering) thread.join();
  }
  Cancel authorize(const PeerCredentials& peer, const std::string& action, bool interactive, Done done) override {
    std::lock_guard lock(mutex);
    asked.push_back({peer.uid, action});
    allowedInteraction = interactive;
    answering.emplace_back([this, held = gate, done = std::move(done)] {
      if (held) held->wait();
      done(answer);
    });
    return [this] { ++cancels; };
  }
  std::size_t askedCount() {
    std::lock_guard lock(mutex);
    return asked.size();
  }
  std::vector<std::pair<uid_t, std::string>> askedSoFar() {
    std::lock_guard lock(mutex);
    return asked;
  }
  bool interactionAllowed() {
    std::lock_guard lock(mutex);
    return allowedInteraction;
  }
  // Holds every answer until `release` is ready; without one, answers come at once.
  void holdUntil(std::optional<std::shared_future<void>> release) {
    std::lock_guard lock(mutex);
    gate = std::move(release);
  }
  std::mutex mutex;
  std::vector<std::pair<uid_t, std::string>> asked;
  bool allowedInteraction = false;
  std::vector<std::thread> answering;
  // Set by the test thread, read on the answering threads: atomic.
  std::atomic<PolkitAnswer> answer = PolkitAnswer::authorized;
  std::atomic<int> cancels{0};
  std::optional<std::shared_future<void>> gate;  // under the lock
};

// Counts answered requests, so a test can wait for one whose client has gone.
struct CountingHandler : HelperCallHandler {
  explicit CountingHandler(HelperCallHandler& inner) : inner(inner) {}
  void handle(const HelperCall& call, const HelperPeer& peer, Reply reply) override {
    inner.handle(call, peer, [this, reply](std::optional<std::string> text) {
      reply(std::move(text));
      ++finished;
    });
  }
  HelperCallHandler& inner;
  std::atomic<int> finished{0};
};

// The service on a socket in a scratch folder, served on its own thread.
struct ServiceFixture {
  explicit ServiceFixture(HelperPeerPolicy policy = HelperRequest::peerPolicy(), HelperServiceTimes times = {})
      : service(loop.io.get_executor(), loop.workers.get_executor(), writer, authorizer, std::move(policy), times) {}
  void waitForFinished(int count) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (counting.finished < count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  }

  testing::HelperLoop loop;
  FakeWriter writer;
  FakeAuthorizer authorizer;
  HelperService service;
  CountingHandler counting{service};
  testing::ServedSocket served{loop, counting};
  ScratchDir& dir = served.dir;
  const std::string& socketPath = served.path;
};

TEST(HelperService, AnswersEachCallWithTheRequestLogicOverTheWriter) {
  ServiceFixture fixture;
  EXPECT_EQ(testing::ask(fixture.socketPath, {1, HelperCallKind::version, {}}), (HelperReply{1, "1"}));
  EXPECT_EQ(fixture.writer.serviceReadsAndFlushes().first, 0);
  EXPECT_TRUE(fixture.authorizer.askedSoFar().empty());

  // An empty list reverts every planned service (not the tunnel) and succeeds.
  EXPECT_EQ(testing::ask(fixture.socketPath, {2, HelperCallKind::setDNS, {}}), (HelperReply{2, std::nullopt}));
  // A second connection, in canonical form.
  EXPECT_EQ(testing::ask(fixture.socketPath, {3, HelperCallKind::setDNS, {"2001:0db8::0001", "198.51.100.7"}}),
            (HelperReply{3, std::nullopt}));
  const auto writes = fixture.writer.writesSoFar();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].first, std::nullopt);
  EXPECT_EQ(writes[0].second, std::vector<std::string>{"wifi"});
  EXPECT_EQ(writes[1].first, (std::vector<std::string>{"2001:db8::1", "198.51.100.7"}));

  EXPECT_EQ(testing::ask(fixture.socketPath, {4, HelperCallKind::setDNS, {"fe80::1%eth0"}})->reply,
            "\u201C" "fe80::1%eth0" "\u201D is a link-local address; use one without \u201C%\u201D.");
  fixture.writer.flushFailure = true;
  EXPECT_EQ(testing::ask(fixture.socketPath, {5, HelperCallKind::flushCache, {}})->reply,
            "Couldn't flush the DNS cache: /usr/sbin/nscd -i hosts failed (exit status 1)");

  // The refused list was never put to polkit, and the flush after a switch was covered by it.
  const auto policy = HelperRequest::peerPolicy();
  const std::vector<std::pair<uid_t, std::string>> asked{{::getuid(), policy.setDNSAction},
                                                        {::getuid(), policy.setDNSAction}};
  EXPECT_EQ(fixture.authorizer.askedSoFar(), asked);
  EXPECT_TRUE(fixture.authorizer.interactionAllowed());
}

TEST(HelperService, PolkitDecidesAndWithoutItOnlyRootMayChange) {
  const uid_t me = ::getuid();
  const uid_t someoneElse = me + 1;
  struct Case {
    PolkitAnswer answer;
    uid_t uidWithoutPolkit;
    bool allowed;
  };
  for (const Case& c : {Case{PolkitAnswer::authorized, someoneElse, true}, Case{PolkitAnswer::notAuthorized, me, false},
                        Case{PolkitAnswer::unavailable, me, true}, Case{PolkitAnswer::unavailable, someoneElse, false}}) {
    auto policy = HelperRequest::peerPolicy();
    policy.uidWithoutPolkit = c.uidWithoutPolkit;
    ServiceFixture fixture(policy);
    fixture.authorizer.answer = c.answer;
    const auto set = testing::ask(fixture.socketPath, {1, HelperCallKind::setDNS, {"198.51.100.1"}});
    const auto flush = testing::ask(fixture.socketPath, {2, HelperCallKind::flushCache, {}});
    ASSERT_TRUE(set && flush);
    if (c.allowed) {
      EXPECT_EQ(set->reply, std::nullopt);
      EXPECT_EQ(flush->reply, std::nullopt);
    } else {
      EXPECT_EQ(set->reply, HelperService::setDNSRefused);
      EXPECT_EQ(flush->reply, HelperService::flushRefused);
      EXPECT_EQ(fixture.writer.writeCount(), 0u);
      EXPECT_EQ(fixture.writer.serviceReadsAndFlushes().second, 0);
    }
    // `version` is never refused.
    EXPECT_EQ(testing::ask(fixture.socketPath, {3, HelperCallKind::version, {}})->reply, "1");
  }
}

TEST(HelperService, AClientGoneWhileAuthorisationWaitedGetsNothingWritten) {
  ServiceFixture fixture;
  std::promise<void> release;
  fixture.authorizer.holdUntil(release.get_future().share());
  const int fd = testing::connectTo(fixture.socketPath);
  ASSERT_GE(fd, 0);
  const auto framed = HelperWire::frame(HelperWire::encode(HelperCall{1, HelperCallKind::setDNS, {"198.51.100.1"}}));
  ASSERT_EQ(::send(fd, framed->data(), framed->size(), MSG_NOSIGNAL), static_cast<ssize_t>(framed->size()));
  while (fixture.authorizer.askedCount() == 0) std::this_thread::sleep_for(1ms);
  ::close(fd);
  // Its leaving ends the request and withdraws the question, without waiting for polkit.
  fixture.waitForFinished(1);
  EXPECT_EQ(fixture.counting.finished, 1);
  EXPECT_EQ(fixture.authorizer.cancels, 1);
  release.set_value();
  EXPECT_EQ(fixture.writer.writeCount(), 0u);
  // The helper goes on serving.
  fixture.authorizer.holdUntil(std::nullopt);
  EXPECT_EQ(testing::ask(fixture.socketPath, {2, HelperCallKind::version, {}})->reply, "1");
}

TEST(HelperService, APeerOfAnotherUserIsRefusedWhenPolkitCantBeAsked) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as nobody";
  ServiceFixture fixture;
  fixture.authorizer.answer = PolkitAnswer::unavailable;
  ASSERT_EQ(::chmod(fixture.dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(fixture.socketPath.c_str(), 0666), 0);
  const uid_t nobody = 65534;

  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
    const auto set = testing::ask(fixture.socketPath, {1, HelperCallKind::setDNS, {"198.51.100.1"}});
    const auto version = testing::ask(fixture.socketPath, {2, HelperCallKind::version, {}});
    const std::string answer = (set && set->reply ? *set->reply : "-") + "|" + (version && version->reply ? *version->reply : "-");
    const auto written = ::write(pipeFds[1], answer.data(), answer.size());
    ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 4);
  }
  ::close(pipeFds[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t count; (count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, std::size_t(count));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(answer, std::string(HelperService::setDNSRefused) + "|1");
  const auto asked = fixture.authorizer.askedSoFar();  // the reply came through another process
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front().first, nobody);
  EXPECT_EQ(fixture.writer.writeCount(), 0u);
}

// Sends one framed request on `fd` without waiting for its reply.
void sendCall(int fd, const HelperCall& call) {
  const auto framed = HelperWire::frame(HelperWire::encode(call));
  ASSERT_EQ(::send(fd, framed->data(), framed->size(), MSG_NOSIGNAL), static_cast<ssize_t>(framed->size()));
}

TEST(HelperService, AListIsCheckedBeforeAnyoneIsAskedAndItsEchoFitsAFrame) {
  ServiceFixture fixture;
  fixture.authorizer.answer = PolkitAnswer::notAuthorized;
  const std::vector<std::string> nine(9, "198.51.100.1");
  EXPECT_EQ(testing::ask(fixture.socketPath, {1, HelperCallKind::setDNS, nine})->reply, "Use at most 8 addresses.");

  // An entry as long as a frame allows is echoed with its first 63 characters and "…".
  const std::string longEntry(4000, 'x');
  const auto refused = testing::ask(fixture.socketPath, {2, HelperCallKind::setDNS, {longEntry}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reply, "\u201C" + std::string(63, 'x') + "\u2026\u201D isn't an IP address.");
  const std::string exact(64, 'y');  // exactly 64 characters: echoed whole
  EXPECT_EQ(testing::ask(fixture.socketPath, {3, HelperCallKind::setDNS, {"\u00E9" + exact.substr(1)}})->reply,
            "\u201C\u00E9" + exact.substr(1) + "\u201D isn't an IP address.");

  EXPECT_TRUE(fixture.authorizer.askedSoFar().empty());
  EXPECT_EQ(fixture.writer.serviceReadsAndFlushes().first, 0);
}

TEST(HelperService, ASwitchAndItsFlushAreOneAuthorisation) {
  ServiceFixture fixture;
  const auto policy = HelperRequest::peerPolicy();
  EXPECT_EQ(testing::ask(fixture.socketPath, {1, HelperCallKind::setDNS, {"198.51.100.1"}})->reply, std::nullopt);
  EXPECT_EQ(testing::ask(fixture.socketPath, {2, HelperCallKind::flushCache, {}})->reply, std::nullopt);
  EXPECT_EQ(fixture.authorizer.askedCount(), 1u);
  // The grant covers one flush: the next one is asked about, and its refusal is the flush's own.
  fixture.authorizer.answer = PolkitAnswer::notAuthorized;
  EXPECT_EQ(testing::ask(fixture.socketPath, {3, HelperCallKind::flushCache, {}})->reply, HelperService::flushRefused);
  // A refused switch grants nothing.
  EXPECT_EQ(testing::ask(fixture.socketPath, {4, HelperCallKind::setDNS, {"198.51.100.1"}})->reply,
            HelperService::setDNSRefused);
  EXPECT_EQ(testing::ask(fixture.socketPath, {5, HelperCallKind::flushCache, {}})->reply, HelperService::flushRefused);
  const std::vector<std::pair<uid_t, std::string>> asked{{::getuid(), policy.setDNSAction},
                                                        {::getuid(), policy.flushCacheAction},
                                                        {::getuid(), policy.setDNSAction},
                                                        {::getuid(), policy.flushCacheAction}};
  EXPECT_EQ(fixture.authorizer.askedSoFar(), asked);
  EXPECT_EQ(fixture.writer.serviceReadsAndFlushes().second, 1);
}

TEST(HelperService, AWaitingAuthorisationHoldsNoOneElseUpAndEndsBeforeTheClientsDeadline) {
  HelperServiceTimes times;
  times.authorisationLimit = 300ms;
  ServiceFixture fixture(HelperRequest::peerPolicy(), times);
  std::promise<void> release;
  fixture.authorizer.holdUntil(release.get_future().share());

  const int waiting = testing::connectTo(fixture.socketPath);
  ASSERT_GE(waiting, 0);
  sendCall(waiting, {1, HelperCallKind::setDNS, {"198.51.100.1"}});
  while (fixture.authorizer.askedCount() == 0) std::this_thread::sleep_for(1ms);
  // `version` on the same connection and on others is answered while the question is open, and a
  // second question from the same process is turned away rather than queued.
  EXPECT_EQ(testing::exchange(waiting, {2, HelperCallKind::version, {}}), (HelperReply{2, "1"}));
  for (std::uint64_t id = 3; id < 8; ++id) {
    EXPECT_EQ(testing::ask(fixture.socketPath, {id, HelperCallKind::version, {}}), (HelperReply{id, "1"}));
  }
  EXPECT_EQ(testing::ask(fixture.socketPath, {8, HelperCallKind::flushCache, {}})->reply, HelperService::flushBusy);

  // Nobody answers within the limit: the question is withdrawn and the client told so.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(testing::receive(waiting), (HelperReply{1, HelperService::setDNSUnanswered}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(fixture.authorizer.cancels, 1);
  // The late "yes" changes nothing.
  release.set_value();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(testing::exchange(waiting, {9, HelperCallKind::version, {}}), (HelperReply{9, "1"}));
  ::close(waiting);
  EXPECT_EQ(fixture.writer.writeCount(), 0u);
}

TEST(HelperService, NoWriteAfterTheClientGaveUpOnASlowAuthorisation) {
  ServiceFixture fixture;
  std::promise<void> release;
  fixture.authorizer.holdUntil(release.get_future().share());
  const int fd = testing::connectTo(fixture.socketPath);
  ASSERT_GE(fd, 0);
  sendCall(fd, {1, HelperCallKind::setDNS, {"198.51.100.1"}});
  sendCall(fd, {2, HelperCallKind::flushCache, {}});
  while (fixture.authorizer.askedCount() == 0) std::this_thread::sleep_for(1ms);
  ::close(fd);  // the client's deadline
  std::this_thread::sleep_for(50ms);
  release.set_value();  // polkit says yes afterwards
  fixture.waitForFinished(2);
  EXPECT_EQ(fixture.writer.writeCount(), 0u);
  EXPECT_EQ(fixture.writer.serviceReadsAndFlushes(), std::make_pair(0, 0));
}

}  // namespace
}  // namespace pulsebay::helper
