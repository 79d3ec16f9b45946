#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>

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
  const HelperServerLimits limits;  // 64 in all, 8 a user, 8 kept for root, 8 for newcomers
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
struct ScriptedHelper {
  explicit ScriptedHelper(std::function<void(int fd)> script)
      : socketPath((dir.path() / "helper.sock").string()) {
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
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
    HelperChannelOptions result;
    result.socketPath = socketPath;
    result.expectedUid = ::getuid();
    result.versionDeadline = deadline;
    result.changeDeadline = deadline;
    return result;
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

}  // namespace
}  // namespace pulsebay
