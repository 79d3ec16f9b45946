#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "platform/helper_channel.hpp"
#include "platform/helper_socket_server.hpp"
#include "platform/polkit_authority.hpp"
#include "platform/helper_wire.hpp"
#include "helper/helper_test_support.hpp"

namespace pulsebay {
namespace {

using namespace std::chrono_literals;

using helper::testing::connectTo;
using helper::testing::ScratchDir;

TEST(HelperWire, FramesAndStrictDecoding) {
  EXPECT_FALSE(HelperWire::frame(""));
  EXPECT_FALSE(HelperWire::frame(std::string(4097, 'x')));
  const auto framed = HelperWire::frame(std::string(4096, 'x'));
  ASSERT_TRUE(framed);
  EXPECT_EQ(framed->substr(0, 4), std::string("\x00\x00\x10\x00", 4));
  unsigned char header[4] = {0, 0, 0x10, 0x01};
  EXPECT_FALSE(HelperWire::bodyLength(header));
  unsigned char zero[4] = {0, 0, 0, 0};
  EXPECT_FALSE(HelperWire::bodyLength(zero));

  const HelperCall call{7, HelperCallKind::setDNS, {"198.51.100.1", "2001:db8::1"}};
  EXPECT_EQ(HelperWire::encode(call), R"({"call":"setDNS","id":7,"servers":["198.51.100.1","2001:db8::1"]})");
  EXPECT_EQ(HelperWire::decodeCall(HelperWire::encode(call)), call);
  EXPECT_EQ(HelperWire::decodeCall(R"({"id":1,"call":"version","extra":true})"),
            (HelperCall{1, HelperCallKind::version, {}}));

  for (const char* bad : {"", "nul", "[]", R"({"call":"version"})", R"({"id":-1,"call":"version"})",
                          R"({"id":1.5,"call":"version"})", R"({"id":"1","call":"version"})",
                          R"({"id":1,"call":"reboot"})", R"({"id":1,"call":"setDNS"})",
                          R"({"id":1,"call":"setDNS","servers":[1]})", R"({"id":1,"call":"setDNS","servers":"x"})",
                          "{\"id\":1,\"call\":\"setDNS\",\"servers\":[\"\xC3\x28\"]}"}) {
    EXPECT_FALSE(HelperWire::decodeCall(bad)) << bad;
  }

  const HelperReply sentence{3, "No network service to change."};
  EXPECT_EQ(HelperWire::decodeReply(HelperWire::encode(sentence)), sentence);
  EXPECT_EQ(HelperWire::encode(HelperReply{4, std::nullopt}), R"({"id":4,"reply":null})");
  EXPECT_FALSE(HelperWire::decodeReply(R"({"id":4})"));
  EXPECT_FALSE(HelperWire::decodeReply(R"({"id":4,"reply":5})"));
}

// Records what it was asked and answers from a script, at once. Requests are handled on the
// server's thread, and the test reads after a reply that ThreadSanitizer can't see ordering
// anything: the records are kept under a lock.
struct FakeHandler : HelperCallHandler {
  void handle(const HelperCall& call, const HelperPeer& peer, Reply reply) override {
    {
      std::lock_guard lock(mutex);
      calls_.push_back(call);
      lastPeer_ = peer.credentials;
    }
    if (call.call == HelperCallKind::version) return reply("1");
    if (call.call == HelperCallKind::setDNS && call.servers.empty()) return reply(std::nullopt);
    reply(answer);
  }
  std::vector<HelperCall> calls() {
    std::lock_guard lock(mutex);
    return calls_;
  }
  PeerCredentials lastPeer() {
    std::lock_guard lock(mutex);
    return lastPeer_;
  }
  std::mutex mutex;
  std::vector<HelperCall> calls_;
  PeerCredentials lastPeer_;
  const std::optional<std::string> answer = "Couldn't change DNS: Writing failed.";
};

// A helper server answering from the script, on a socket in a scratch folder.
struct ServerFixture {
  FakeHandler handler;
  helper::testing::ServedSocket served{handler};
  ScratchDir& dir = served.dir;
  const std::string& socketPath = served.path;
};

// Reads until end of stream (or the 2 s receive limit); returns the bytes.
std::string readAll(int fd) {
  std::string out;
  char buffer[512];
  for (;;) {
    const auto n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, std::size_t(n));
  }
  return out;
}

HelperOutcome run(asio::io_context& io, HelperChannel& channel, HelperCallKind call,
                  std::vector<std::string> servers = {}) {
  // The channel keeps a read pending on its connection, so the loop runs only until the answer is in.
  auto future = asio::co_spawn(io, channel.request(call, std::move(servers)), asio::use_future);
  io.restart();
  while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) io.run_one();
  return future.get();
}

TEST(HelperSocket, ServesRequestsAndSurvivesBadClients) {
  ServerFixture fixture;
  asio::io_context clientIo;
  HelperChannelOptions options;
  options.socketPath = fixture.socketPath;
  options.expectedUid = ::getuid();
  HelperChannel channel(clientIo.get_executor(), options);

  EXPECT_EQ(run(clientIo, channel, HelperCallKind::version), (HelperOutcome{true, "1"}));
  EXPECT_EQ(run(clientIo, channel, HelperCallKind::setDNS, {}), (HelperOutcome{true, std::nullopt}));
  EXPECT_EQ(run(clientIo, channel, HelperCallKind::setDNS, {"198.51.100.53"}),
            (HelperOutcome{true, "Couldn't change DNS: Writing failed."}));
  const auto peer = fixture.handler.lastPeer();
  EXPECT_EQ(peer.uid, ::getuid());
  EXPECT_EQ(peer.pid, ::getpid());
  EXPECT_EQ(peer.startTime, PolkitAuthority::processStartTime(::getpid()));

  // Garbage, an oversize frame, an unknown call and a client that leaves early each close only
  // their own connection.
  const std::string badFrames[] = {
      *HelperWire::frame("not json"),
      std::string("\x00\x00\x10\x01", 4) + std::string(10, 'x'),
      *HelperWire::frame(R"({"id":1,"call":"reboot"})"),
      std::string("\x00\x00\x00\x00", 4),
  };
  for (const auto& bytes : badFrames) {
    const int fd = connectTo(fixture.socketPath);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    EXPECT_EQ(readAll(fd), "");  // closed without a reply
    ::close(fd);
  }
  {
    const int fd = connectTo(fixture.socketPath);
    const auto bytes = *HelperWire::frame(HelperWire::encode(HelperCall{9, HelperCallKind::flushCache, {}}));
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);  // gone before its reply
  }
  // A second client, after all that, is still served.
  asio::io_context otherIo;
  HelperChannel other(otherIo.get_executor(), options);
  EXPECT_EQ(run(otherIo, other, HelperCallKind::version), (HelperOutcome{true, "1"}));
  EXPECT_EQ(run(clientIo, channel, HelperCallKind::version), (HelperOutcome{true, "1"}));
}

// Whether the helper closes `fd` within `limit`.
bool closedWithin(int fd, std::chrono::milliseconds limit) {
  timeval wait{0, static_cast<suseconds_t>(std::chrono::microseconds(limit).count())};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char byte = 0;
  return ::read(fd, &byte, 1) == 0;
}

TEST(HelperSocket, BoundsConnectionsAndClosesIdleAndDribblingOnes) {
  HelperServerLimits limits;
  limits.connectionsPerUser = 3;
  limits.idle = 400ms;
  limits.frameTime = 150ms;
  FakeHandler handler;
  helper::testing::ServedSocket served(handler, limits);

  // A fourth connection of the same user is closed at once; the three others stay until idle.
  int held[3];
  for (int& fd : held) fd = connectTo(served.path);
  const int extra = connectTo(served.path);
  EXPECT_TRUE(closedWithin(extra, 200ms));
  ::close(extra);
  EXPECT_EQ(helper::testing::exchange(held[0], {1, HelperCallKind::version, {}}), (HelperReply{1, "1"}));
  for (const int fd : held) {
    EXPECT_TRUE(closedWithin(fd, 2s));
    ::close(fd);
  }

  // A frame begun and not finished is closed after the frame's limit, well before the idle one.
  const int dribbling = connectTo(served.path);
  ASSERT_EQ(::send(dribbling, "\x00\x00", 2, MSG_NOSIGNAL), 2);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(closedWithin(dribbling, 2s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms);
  ::close(dribbling);
  EXPECT_EQ(helper::testing::ask(served.path, {2, HelperCallKind::version, {}}), (HelperReply{2, "1"}));
}

TEST(HelperSocket, AClientThatTakesNoRepliesStopsBeingReadAndIsClosed) {
  HelperServerLimits limits;
  limits.sendTime = 1s;
  FakeHandler handler;
  helper::testing::ServedSocket served(handler, limits);
  const int fd = connectTo(served.path);
  ASSERT_GE(fd, 0);
  // `version` requests, none of whose replies is read, until the helper takes no more.
  const std::size_t most = 200000;
  const auto sent = helper::testing::floodWithoutReading(fd, {1, HelperCallKind::version, {}}, most);
  ASSERT_LT(sent, most) << "the helper read every request";
  // Once the replies waiting fill what the socket holds, the helper reads no further.
  std::size_t handled = 0;
  for (int unchanged = 0; unchanged < 3;) {
    std::this_thread::sleep_for(50ms);
    const auto now = handler.calls().size();
    unchanged = now == handled ? unchanged + 1 : 0;
    handled = now;
  }
  EXPECT_LT(handled, sent);
  // A client that takes no reply at all is closed.
  pollfd entry{fd, POLLRDHUP, 0};
  EXPECT_EQ(::poll(&entry, 1, 5000), 1);
  EXPECT_TRUE(entry.revents & (POLLHUP | POLLRDHUP));
  ::close(fd);
  EXPECT_EQ(helper::testing::ask(served.path, {2, HelperCallKind::version, {}}), (HelperReply{2, "1"}));
}

TEST(HelperSocket, AConnectionClosedJustBeforeTheNextDoesntCountAgainstIt) {
  HelperServerLimits limits;
  limits.connectionsPerUser = 1;
  FakeHandler handler;
  helper::testing::ServedSocket served(handler, limits);
  // Each connection is closed and the next opened at once, before the helper may have read the end
  // of the last one.
  for (std::uint64_t id = 1; id <= 50; ++id) {
    const int fd = connectTo(served.path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(helper::testing::exchange(fd, {id, HelperCallKind::version, {}}), (HelperReply{id, "1"}));
    ::close(fd);
  }
}

TEST(HelperSocket, AClientThatOnlyStoppedSendingIsStillAnswered) {
  // The helper drops a client that has gone before it was taken (a connect/close loop's leftovers);
  // one that shut only its sending side is still there to read the reply.
  FakeHandler handler;
  helper::testing::ServedSocket served(handler, {});
  const int fd = connectTo(served.path);
  const auto bytes = *HelperWire::frame(HelperWire::encode(HelperCall{30, HelperCallKind::version, {}}));
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);
  EXPECT_EQ(helper::testing::receive(fd), (HelperReply{30, "1"}));
  ::close(fd);
}

TEST(HelperSocket, SlotsAreKeptForRootAndForAUserWithNoConnection) {
  HelperServerLimits limits;  // 8 a user, 8 kept for root, 8 for newcomers
  limits.connections = 64;
  const uid_t user = 1000;
  struct Case {
    uid_t uid;
    std::size_t mine, total;
    bool admitted;
  };
  for (const Case& c : {Case{user, 0, 0, true}, Case{user, 7, 40, true}, Case{user, 8, 8, false},
                        Case{user, 1, 47, true}, Case{user, 1, 48, false}, Case{user, 0, 55, true},
                        Case{user, 0, 56, false}, Case{0, 7, 63, true}, Case{0, 0, 64, false}, Case{0, 8, 8, false}}) {
    EXPECT_EQ(HelperSocketServer::admits(limits, c.uid, c.mine, c.total), c.admitted)
        << "uid " << c.uid << " with " << c.mine << " of " << c.total;
  }
  // Eight users trying for eight connections each leave room for root and for a ninth user.
  std::map<uid_t, std::size_t> open;
  std::size_t total = 0;
  for (uid_t uid = user; uid < user + 8; ++uid) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      if (HelperSocketServer::admits(limits, uid, open[uid], total)) ++open[uid], ++total;
    }
  }
  EXPECT_TRUE(HelperSocketServer::admits(limits, user + 8, 0, total));
  EXPECT_TRUE(HelperSocketServer::admits(limits, 0, 0, total + 1));
}

TEST(HelperSocket, AUserWithNoConnectionTakesOneOfTheUserHoldingTheMost) {
  using Held = HelperSocketServer::Held;
  using enum Held::Waits;
  const uid_t a = 1001, b = 1002, c = 1003;
  struct Case {
    const char* what;
    std::vector<Held> held;
    std::optional<Held> closed;  // whose, and which kind, is closed; absent when none may be
  };
  const Case cases[] = {
      {"every slot unread", {{a, forClient}, {b, forClient}, {a, forClient}, {a, forClient}, {b, forClient}},
       Held{a, forClient}},
      {"every slot mid-frame or mid-request", {{b, forHelper}, {a, forClient}, {b, forClient}}, Held{b, forClient}},
      {"idle before stalled before at work", {{a, forHelper}, {a, forClient}, {a, forNothing}}, Held{a, forNothing}},
      {"stalled before at work", {{a, forHelper}, {a, forClient}, {a, forHelper}}, Held{a, forClient}},
      {"even one at work", {{a, forHelper}, {a, forHelper}, {b, forNothing}}, Held{a, forHelper}},
      {"the heavier user loses first, busy or not", {{b, forNothing}, {a, forHelper}, {b, forNothing}, {a, forHelper},
       {a, forHelper}}, Held{a, forHelper}},
      {"of two as heavy, the idle one", {{a, forClient}, {b, forHelper}, {a, forClient}, {b, forNothing}},
       Held{b, forNothing}},
      {"everybody's lone connection is kept", {{a, forNothing}, {b, forClient}, {c, forHelper}}, std::nullopt},
      {"root's are never taken", {{0, forNothing}, {0, forNothing}, {0, forNothing}, {a, forNothing}}, std::nullopt},
      {"nothing open", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto chosen = HelperSocketServer::toMakeRoom(c.held);
    ASSERT_EQ(chosen.has_value(), c.closed.has_value()) << c.what;
    if (!chosen) continue;
    ASSERT_LT(*chosen, c.held.size()) << c.what;
    EXPECT_EQ(c.held[*chosen].uid, c.closed->uid) << c.what;
    EXPECT_EQ(c.held[*chosen].waits, c.closed->waits) << c.what;
  }
}

// What a user's connections do once the helper has answered a `version` on each (so took them).
enum class Holding { idle, unread, halfFrame };

// Another user's client, in a process of its own, holding `count` connections of one kind until
// told to stop; it then exits with the number of them the helper has closed. Everything it needs
// is made before the fork, so the child only makes system calls.
struct HeldByUser {
  HeldByUser(const std::string& socketPath, uid_t uid, int count, Holding kind) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const std::string ask = *HelperWire::frame(HelperWire::encode(HelperCall{1, HelperCallKind::version, {}}));
    const std::string answer = HelperSocketServer::replyFrame(1, "1");
    std::string flood;
    while (flood.size() < 64 * 1024) flood += ask;
    const std::string half = ask.substr(0, ask.size() / 2);
    int ready[2], stop[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(stop), 0);
    pid = ::fork();
    if (pid == 0) {
      // Only its own pipes: a copy of the helper's end of another client's connection would keep
      // that connection open after the helper closed it.
      const auto [low, high] = std::minmax(ready[1], stop[0]);
      ::close_range(3, low - 1, 0);
      ::close_range(low + 1, high - 1, 0);
      ::close_range(high + 1, ~0U, 0);
      if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(100);
      int fds[8];
      char reply[64];
      for (int i = 0; i < count; ++i) {
        fds[i] = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval limit{5, 0};
        ::setsockopt(fds[i], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (::connect(fds[i], reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(101);
        if (::send(fds[i], ask.data(), ask.size(), MSG_NOSIGNAL) != ssize_t(ask.size())) ::_exit(102);
        if (::recv(fds[i], reply, answer.size(), MSG_WAITALL) != ssize_t(answer.size()) ||
            std::memcmp(reply, answer.data(), answer.size()) != 0) {
          ::_exit(103);
        }
        if (kind == Holding::unread) ::send(fds[i], flood.data(), flood.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (kind == Holding::halfFrame) ::send(fds[i], half.data(), half.size(), MSG_NOSIGNAL);
      }
      if (::write(ready[1], "r", 1) != 1) ::_exit(104);
      char signal = 0;
      [[maybe_unused]] const auto told = ::read(stop[0], &signal, 1);
      int closed = 0;
      for (int i = 0; i < count; ++i) {
        pollfd entry{fds[i], POLLRDHUP, 0};
        if (::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) ++closed;
      }
      ::_exit(closed);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    stopPipe = stop[1];
    char signal = 0;
    took = ::read(ready[0], &signal, 1) == 1;
    ::close(ready[0]);
  }
  ~HeldByUser() {
    if (stopPipe >= 0) closed();
  }
  // Tells the client to stop; how many of its connections the helper closed, or -1.
  int closed() {
    [[maybe_unused]] const auto told = ::write(stopPipe, "s", 1);
    ::close(stopPipe);
    stopPipe = -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  pid_t pid = -1;
  int stopPipe = -1;
  bool took = false;  // every connection was answered once
};

class EverySlotHeld : public ::testing::TestWithParam<Holding> {};

TEST_P(EverySlotHeld, RootAndAUserWithNoConnectionAreStillAnswered) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as other users";
  HelperServerLimits limits;
  limits.connections = 12;
  limits.connectionsPerUser = 4;
  limits.forRoot = 2;
  limits.forNewcomers = 2;
  // Nothing is closed for lingering while the test runs, however loaded the machine.
  limits.idle = limits.frameTime = limits.sendTime = std::chrono::minutes(5);
  FakeHandler handler;
  helper::testing::ServedSocket served(handler, limits);
  ASSERT_EQ(::chmod(served.dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(served.path.c_str(), 0666), 0);

  // Two users take every slot open to anyone, two more the slots kept for newcomers, one each.
  const uid_t first = 61001;
  std::vector<std::unique_ptr<HeldByUser>> users;
  const std::pair<uid_t, int> holders[] = {{first, 4}, {first + 1, 4}, {first + 2, 1}, {first + 3, 1}};
  for (const auto& [uid, count] : holders) {
    users.push_back(std::make_unique<HeldByUser>(served.path, uid, count, GetParam()));
    ASSERT_TRUE(users.back()->took) << "uid " << uid;
  }

  // A user with none, then root, are answered.
  HeldByUser newcomer(served.path, first + 9, 1, Holding::idle);
  EXPECT_TRUE(newcomer.took) << "a user with no connection was shut out";
  EXPECT_EQ(helper::testing::ask(served.path, {2, HelperCallKind::version, {}}), (HelperReply{2, "1"}));

  // The newcomer's slot came from one of the two heavy users; the lone connections are untouched.
  const int heavy = users[0]->closed() + users[1]->closed();
  EXPECT_EQ(heavy, 1);
  EXPECT_EQ(users[2]->closed(), 0);
  EXPECT_EQ(users[3]->closed(), 0);
  EXPECT_EQ(newcomer.closed(), 0);
}

INSTANTIATE_TEST_SUITE_P(HelperSocket, EverySlotHeld,
                         ::testing::Values(Holding::idle, Holding::unread, Holding::halfFrame),
                         [](const auto& info) {
                           switch (info.param) {
                             case Holding::idle: return std::string("Idle");
                             case Holding::unread: return std::string("Unread");
                             case Holding::halfFrame: return std::string("HalfFrame");
                           }
                           return std::string();
                         });

TEST(HelperSocket, AReplyTooLongForAFrameIsShortenedNotDropped) {
  const std::string sentence = "Couldn't change DNS: " + std::string(5000, 'z') + "\u00E9";
  const auto framed = HelperSocketServer::replyFrame(7, sentence);
  unsigned char header[4];
  std::memcpy(header, framed.data(), 4);
  ASSERT_TRUE(HelperWire::bodyLength(header));
  const auto reply = HelperWire::decodeReply(std::string_view(framed).substr(4));
  ASSERT_TRUE(reply && reply->reply);
  EXPECT_EQ(reply->id, 7u);
  EXPECT_TRUE(reply->reply->starts_with("Couldn't change DNS: zzz"));
  EXPECT_TRUE(reply->reply->ends_with("\u2026"));
  // Control characters take six bytes each once escaped; the reply still fits.
  const auto escaped = HelperSocketServer::replyFrame(8, std::string(3000, '\x01'));
  EXPECT_LE(escaped.size(), HelperWire::headerSize + HelperWire::maxFrameBody);
  EXPECT_EQ(HelperSocketServer::replyFrame(9, "short"), *HelperWire::frame(R"({"id":9,"reply":"short"})"));
}

TEST(HelperSocket, RefusesAHelperOfAnotherUserAndAMissingSocket) {
  ServerFixture fixture;
  asio::io_context io;
  HelperChannelOptions options;
  options.socketPath = fixture.socketPath;
  options.expectedUid = ::getuid() + 4242;  // a helper not running as the expected user
  HelperChannel channel(io.get_executor(), options);
  const auto refused = run(io, channel, HelperCallKind::version);
  EXPECT_FALSE(refused.replied);
  EXPECT_EQ(refused.text->rfind(HelperChannel::unreachablePrefix, 0), 0u);
  EXPECT_TRUE(fixture.handler.calls().empty());

  options.socketPath = (fixture.dir.path() / "missing.sock").string();
  options.expectedUid = ::getuid();
  HelperChannel missing(io.get_executor(), options);
  const auto outcome = run(io, missing, HelperCallKind::flushCache);
  EXPECT_FALSE(outcome.replied);
  EXPECT_EQ(*outcome.text, std::string(HelperChannel::unreachablePrefix) + "No such file or directory.");
}

// A scripted helper: answers each request with the bytes `respond` gives, then optionally closes.
// A socket bound at `path`, not yet listening: a client connecting to it is refused.
int boundAt(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// The channel's options for a helper at `path` running as us, with one deadline for every call.
HelperChannelOptions channelOptions(const std::string& path, std::chrono::milliseconds deadline) {
  HelperChannelOptions result;
  result.socketPath = path;
  result.expectedUid = ::getuid();
  result.versionDeadline = deadline;
  result.changeDeadline = deadline;
  return result;
}

struct ScriptedHelper {
  explicit ScriptedHelper(std::function<void(int fd)> script)
      : socketPath((dir.path() / "helper.sock").string()) {
    listener = boundAt(socketPath);
    ::listen(listener, 4);
    thread = std::thread([this, script] {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        script(fd);
        ::close(fd);
      }
    });
  }
  ~ScriptedHelper() {
    ::shutdown(listener, SHUT_RDWR);
    thread.join();
    ::close(listener);
  }
  // Short deadlines only where a test waits for one; a busy machine must not fire them otherwise.
  HelperChannelOptions options(std::chrono::milliseconds deadline = 10s) const {
    return channelOptions(socketPath, deadline);
  }

  ScratchDir dir;
  std::string socketPath;
  int listener = -1;
  std::thread thread;
};

std::optional<HelperCall> readCall(int fd) {
  unsigned char header[4];
  if (::recv(fd, header, 4, MSG_WAITALL) != 4) return std::nullopt;
  const auto length = HelperWire::bodyLength(header);
  if (!length) return std::nullopt;
  std::string body(*length, '\0');
  if (::recv(fd, body.data(), body.size(), MSG_WAITALL) != ssize_t(body.size())) return std::nullopt;
  return HelperWire::decodeCall(body);
}

TEST(HelperChannel, EachRequestFinishesExactlyOnce) {
  {  // a reply, a duplicate of it, then end of stream: the reply wins
    ScriptedHelper helper([](int fd) {
      const auto call = readCall(fd);
      ASSERT_TRUE(call);
      // Both in one write, so the duplicate is there before the client can go away.
      const auto bytes = *HelperWire::frame(HelperWire::encode(HelperReply{call->id, std::nullopt})) +
                         *HelperWire::frame(HelperWire::encode(HelperReply{call->id, "late duplicate"}));
      ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    });
    asio::io_context io;
    HelperChannel channel(io.get_executor(), helper.options());
    EXPECT_EQ(run(io, channel, HelperCallKind::flushCache), (HelperOutcome{true, std::nullopt}));
  }
  {  // end of stream fails every pending request with the connection's sentence
    ScriptedHelper helper([](int fd) {
      readCall(fd);
      readCall(fd);
    });
    asio::io_context io;
    HelperChannel channel(io.get_executor(), helper.options());
    auto first = asio::co_spawn(io, channel.request(HelperCallKind::setDNS, {"198.51.100.1"}), asio::use_future);
    auto second = asio::co_spawn(io, channel.request(HelperCallKind::flushCache), asio::use_future);
    while (second.wait_for(0s) != std::future_status::ready) io.run_one();
    const HelperOutcome closed{false, std::string(HelperChannel::unreachablePrefix) + "it closed the connection."};
    EXPECT_EQ(first.get(), closed);
    EXPECT_EQ(second.get(), closed);
  }
  {  // a silent helper: the deadline ends the request
    std::promise<void> done;
    ScriptedHelper helper([&](int fd) {
      readCall(fd);
      done.get_future().wait_for(2s);
    });
    asio::io_context io;
    HelperChannel channel(io.get_executor(), helper.options(200ms));
    const auto outcome = run(io, channel, HelperCallKind::version);
    done.set_value();
    EXPECT_EQ(outcome, (HelperOutcome{false, std::string(HelperChannel::unreachablePrefix) +
                                                 "it didn't answer in time."}));
  }
}

// A listener whose queue holds one waiting client (listen(0)), filled by a client nobody accepts yet:
// a non-blocking connect then fails at once.
struct FullQueue {
  FullQueue() : socketPath((dir.path() / "helper.sock").string()) {
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener, 0), 0);
    filler = connectTo(socketPath);
    const int refused = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(refused, reinterpret_cast<sockaddr*>(&address), sizeof address), -1);
    EXPECT_EQ(errno, EAGAIN) << "the queue isn't full";
    ::close(refused);
  }
  ~FullQueue() {
    ::shutdown(listener, SHUT_RDWR);  // ends a server thread still waiting to accept
    if (server.joinable()) server.join();
    ::close(filler);
    ::close(listener);
  }
  HelperChannelOptions options(std::chrono::milliseconds deadline) const {
    HelperChannelOptions result;
    result.socketPath = socketPath;
    result.expectedUid = ::getuid();
    result.versionDeadline = deadline;
    return result;
  }

  ScratchDir dir;
  std::string socketPath;
  int listener = -1;
  int filler = -1;
  std::thread server;
};

TEST(HelperChannel, WaitsForRoomInTheHelpersQueueWithinItsDeadline) {
  {  // the helper takes its waiting clients a little later: the request gets in and is answered
    FullQueue queue;
    queue.server = std::thread([&queue] {
      std::this_thread::sleep_for(300ms);
      ::close(::accept4(queue.listener, nullptr, nullptr, SOCK_CLOEXEC));  // the filler
      const int fd = ::accept4(queue.listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (const auto call = readCall(fd)) {
        const auto bytes = *HelperWire::frame(HelperWire::encode(HelperReply{call->id, "1"}));
        EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
      }
      ::close(fd);
    });
    asio::io_context io;
    HelperChannel channel(io.get_executor(), queue.options(10s));
    auto outcome = asio::co_spawn(io, channel.request(HelperCallKind::version), asio::use_future);
    // Bounded, so that a client that never gets in fails here instead of hanging the test.
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (outcome.wait_for(0s) != std::future_status::ready && std::chrono::steady_clock::now() < giveUp) {
      io.run_one_for(100ms);
    }
    ASSERT_EQ(outcome.wait_for(0s), std::future_status::ready) << "the request never finished";
    EXPECT_EQ(outcome.get(), (HelperOutcome{true, "1"}));
  }
  {  // nobody takes it: the deadline ends the wait, and the sentence says why
    FullQueue queue;
    asio::io_context io;
    HelperChannel channel(io.get_executor(), queue.options(300ms));
    EXPECT_EQ(run(io, channel, HelperCallKind::version),
              (HelperOutcome{false, std::string(HelperChannel::unreachablePrefix) +
                                        "it was too busy to take the connection in time."}));
  }
}

// A helper that turns the first `turnAway` connections away as one out of room does, closing each
// unread once the request has come (so the client sees it reset), and answers every later one. With
// `listenAfter`, the socket is there but nobody listens until then, so connecting is refused.
struct TurningAway {
  explicit TurningAway(int turnAway, std::chrono::milliseconds listenAfter = 0ms)
      : socketPath((dir.path() / "helper.sock").string()) {
    listener = boundAt(socketPath);
    thread = std::thread([this, turnAway, listenAfter, stopped = stop.get_future()] {
      if (stopped.wait_for(listenAfter) == std::future_status::ready) return;
      ::listen(listener, 16);
      while (!stopping) {
        pollfd entry{listener, POLLIN, 0};
        if (::poll(&entry, 1, 50) != 1) continue;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (connections++ < turnAway) {
          pollfd request{fd, POLLIN, 0};
          ::poll(&request, 1, 2000);
        } else if (const auto call = readCall(fd)) {
          const auto bytes = *HelperWire::frame(HelperWire::encode(HelperReply{call->id, std::nullopt}));
          EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
        }
        ::close(fd);
      }
    });
  }
  ~TurningAway() {
    stopping = true;
    stop.set_value();
    thread.join();
    ::close(listener);
  }
  HelperChannelOptions options(std::chrono::milliseconds deadline) const {
    return channelOptions(socketPath, deadline);
  }

  ScratchDir dir;
  std::string socketPath;
  int listener = -1;
  std::atomic<int> connections{0};
  std::atomic<bool> stopping{false};
  std::promise<void> stop;
  std::thread thread;
};

TEST(HelperChannel, ARequestTurnedAwayIsAskedAgainWithinItsDeadline) {
  struct Case {
    const char* what;
    int turnAway;
    std::chrono::milliseconds listenAfter;
  };
  for (const Case& c : {Case{"reset three times", 3, 0ms}, Case{"refused for a while", 0, 300ms},
                        Case{"refused, then reset", 2, 300ms}}) {
    TurningAway helper(c.turnAway, c.listenAfter);
    asio::io_context io;
    HelperChannel channel(io.get_executor(), helper.options(10s));
    EXPECT_EQ(run(io, channel, HelperCallKind::setDNS, {"198.51.100.1"}), (HelperOutcome{true, std::nullopt}))
        << c.what;
    EXPECT_EQ(helper.connections, c.turnAway + 1) << c.what;
  }
}

TEST(HelperChannel, AHelperThatKeepsTurningItAwayFailsItAtItsDeadlineNotLater) {
  struct Case {
    const char* what;
    int turnAway;
    std::chrono::milliseconds listenAfter;
    std::set<std::string> causes;  // the last try may also be cut short by the deadline
  };
  const auto deadline = 400ms;
  const std::string prefix = HelperChannel::unreachablePrefix;
  const Case cases[] = {
      {"reset", 1 << 30, 0ms, {prefix + "Connection reset by peer.", prefix + "it didn't answer in time."}},
      {"refused", 0, std::chrono::hours(1), {prefix + "Connection refused."}},
  };
  for (const Case& c : cases) {
    TurningAway helper(c.turnAway, c.listenAfter);
    asio::io_context io;
    HelperChannel channel(io.get_executor(), helper.options(deadline));
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = run(io, channel, HelperCallKind::version);
    EXPECT_FALSE(outcome.replied) << c.what;
    EXPECT_TRUE(c.causes.contains(outcome.text.value_or(""))) << c.what << ": " << outcome.text.value_or("");
    // It kept trying until close to its deadline instead of failing at the first turn...
    EXPECT_GE(std::chrono::steady_clock::now() - start, deadline / 2) << c.what;
    if (c.listenAfter == 0ms) {
      EXPECT_GE(helper.connections, 2) << c.what;
    }
    // ...and tries nothing once it has failed.
    const int tried = helper.connections;
    std::this_thread::sleep_for(300ms);
    io.restart();
    io.poll();
    EXPECT_EQ(helper.connections, tried) << c.what;
  }
}

}  // namespace
}  // namespace pulsebay
