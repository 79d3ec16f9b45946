/*
 * Runs the designated-resolver check against real loopback servers and looks at its verdict, its
 * timing and how often it completes. The servers share one background thread; each call that adds
 * one binds its socket before returning the port, so a test can connect at once. The check itself
 * runs on the test's own thread, through run(). What the servers saw passes between the threads
 * under a mutex or in an atomic. Certificates come from a root made for each test, which the check
 * trusts through a PEM file.
 */
#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <asio/ssl.hpp>
#include <asio/use_awaitable.hpp>

#include "dns/designated_resolver.hpp"
#include "dns/dns_reply_builder.hpp"
#include "dns/test_pki.hpp"
#include "support/scratch_dir.hpp"

namespace pulsebay {
namespace {

using namespace testing_pki;
using namespace testing_dns;
namespace DR = DesignatedResolver;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Loopback servers sharing one thread: TLS servers with a given identity, a TCP server that never
// answers, and a DNS responder that answers the discovery query with given records.
class Servers {
 public:
  // The guard keeps run() from returning while no server waits yet. The thread can use io_ and
  // work_ from its start because both are declared before it.
  Servers() : work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
  // The thread has to be joined before the members it uses go away; stop() drops accepts and reads
  // that would otherwise never end.
  ~Servers() {
    asio::post(io_, [this] { io_.stop(); });
    thread_.join();
  }

  // A TLS server on 127.0.0.1; throws when the port can't be bound.
  std::uint16_t tls(const Identity& identity, std::uint16_t port = 0) {
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    const std::string cert = identity.certificatePEM(), key = identity.keyPEM();
    context->use_certificate(asio::buffer(cert), asio::ssl::context::pem);
    context->use_private_key(asio::buffer(key), asio::ssl::context::pem);
    SSL_CTX_set_alpn_select_cb(context->native_handle(), &Servers::selectALPN, this);
    // Opens, binds and listens here and not in the coroutine: the port is known on return, and a
    // bind error reaches the caller as an exception. Port 0 lets the system pick a free one.
    auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(
        io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    asio::co_spawn(io_, serveTLS(acceptor, context), asio::detached);
    return acceptor->local_endpoint().port();
  }

  // Accepts connections and never says a word.
  std::uint16_t silent() {
    auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(
        io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    asio::co_spawn(io_, serveSilence(acceptor), asio::detached);
    return acceptor->local_endpoint().port();
  }

  // Answers each discovery query with `answers`, `flags` in the header.
  std::uint16_t dns(std::vector<Bytes> answers, std::uint16_t flags = 0x8180) {
    auto socket = std::make_shared<asio::ip::udp::socket>(
        io_, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    asio::co_spawn(io_, serveDNS(socket, std::move(answers), flags), asio::detached);
    return socket->local_endpoint().port();
  }

  std::vector<std::string> serverNames() {
    std::lock_guard lock(mutex_);
    return serverNames_;
  }
  std::vector<std::string> offers() {
    std::lock_guard lock(mutex_);
    return offers_;
  }
  int dnsQueries() const { return dnsQueries_; }

 private:
  // OpenSSL calls this only when the client sends ALPN, so an empty offers_ means that none was
  // offered. The offer is stored as it came, in wire form: a length byte before each protocol.
  static int selectALPN(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
                        unsigned int inLength, void* arg) {
    auto* self = static_cast<Servers*>(arg);
    std::lock_guard lock(self->mutex_);
    self->offers_.emplace_back(reinterpret_cast<const char*>(in), inLength);
    // Static because on a match OpenSSL hands back a pointer into this list, which must outlive
    // the call.
    static constexpr unsigned char dot[] = {3, 'd', 'o', 't'};
    unsigned char* chosen = nullptr;
    if (SSL_select_next_proto(&chosen, outLength, dot, sizeof dot, in, inLength) == OPENSSL_NPN_NEGOTIATED) {
      *out = chosen;
      return SSL_TLSEXT_ERR_OK;
    }
    return SSL_TLSEXT_ERR_NOACK;
  }

  asio::awaitable<void> serveTLS(std::shared_ptr<asio::ip::tcp::acceptor> acceptor,
                                 std::shared_ptr<asio::ssl::context> context) {
    for (;;) {
      auto [error, socket] = co_await acceptor->async_accept(asio::experimental::as_tuple(asio::use_awaitable));
      if (error) co_return;
      asio::co_spawn(io_, serveOne(std::make_shared<asio::ssl::stream<asio::ip::tcp::socket>>(std::move(socket), *context), context),
                     asio::detached);
    }
  }

  // The unnamed parameter holds a share of the context in the coroutine frame, so that it lives as
  // long as the stream.
  asio::awaitable<void> serveOne(std::shared_ptr<asio::ssl::stream<asio::ip::tcp::socket>> stream,
                                 std::shared_ptr<asio::ssl::context>) {
    auto [error] = co_await stream->async_handshake(asio::ssl::stream_base::server,
                                                    asio::experimental::as_tuple(asio::use_awaitable));
    if (!error) {
      const char* name = SSL_get_servername(stream->native_handle(), TLSEXT_NAMETYPE_host_name);
      // Held only to the end of this block, so the mutex is not locked across the co_await below.
      std::lock_guard lock(mutex_);
      serverNames_.push_back(name ? name : "");
    }
    char byte;
    // Keeps the connection open until the client sends something or closes; returning at once
    // would drop the stream.
    co_await stream->async_read_some(asio::buffer(&byte, 1), asio::experimental::as_tuple(asio::use_awaitable));
  }

  asio::awaitable<void> serveSilence(std::shared_ptr<asio::ip::tcp::acceptor> acceptor) {
    // Keeps the accepted sockets open. A dropped socket would close its connection, and the client
    // would see an end instead of a stall.
    std::vector<asio::ip::tcp::socket> held;
    for (;;) {
      auto [error, socket] = co_await acceptor->async_accept(asio::experimental::as_tuple(asio::use_awaitable));
      if (error) co_return;
      held.push_back(std::move(socket));
    }
  }

  asio::awaitable<void> serveDNS(std::shared_ptr<asio::ip::udp::socket> socket, std::vector<Bytes> answers,
                                 std::uint16_t flags) {
    std::array<std::uint8_t, 1500> buffer{};
    for (;;) {
      asio::ip::udp::endpoint from;
      auto [error, size] = co_await socket->async_receive_from(asio::buffer(buffer), from,
                                                               asio::experimental::as_tuple(asio::use_awaitable));
      if (error) co_return;
      ++dnsQueries_;
      const std::span<const std::uint8_t> query(buffer.data(), size);
      const auto end = DNSPacket::questionEnd(query);
      if (!end) continue;
      Reply reply;
      // Id and question are taken from the query, because a DNS client matches replies by them.
      reply.id = static_cast<std::uint16_t>((query[0] << 8) | query[1]);
      reply.flags = flags;
      reply.questions = {Bytes(query.begin() + 12, query.begin() + static_cast<long>(*end))};
      reply.answers = answers;
      const Bytes bytes = reply.bytes();
      co_await socket->async_send_to(asio::buffer(bytes), from, asio::experimental::as_tuple(asio::use_awaitable));
    }
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> serverNames_;
  std::vector<std::string> offers_;
  std::atomic<int> dnsQueries_{0};
};

struct Outcome {
  bool result = false;
  int completions = 0;
  Clock::duration elapsed{};
};

// Runs an operation of the check on a fresh io_context until nothing is left to do.
Outcome run(asio::awaitable<bool> operation) {
  asio::io_context io;
  Outcome outcome;
  const auto start = Clock::now();
  asio::co_spawn(io, std::move(operation), [&](std::exception_ptr failure, bool result) {
    ++outcome.completions;
    outcome.result = !failure && result;
  });
  // Returns only when nothing is pending, so a timer or socket that the operation leaves waiting
  // shows up in elapsed, which some tests bound.
  io.run();
  outcome.elapsed = Clock::now() - start;
  return outcome;
}

class DesignatedResolverTLS : public ::testing::Test {
 protected:
  test_support::ScratchDir dir;
  Identity authority = makeAuthority("Pulsebay Test Root");
  // Built from dir and authority, so it has to stay declared after both.
  std::string anchors = dir.write("anchors.pem", authority.certificatePEM());
  Servers servers;

  DR::Settings settings() const { return DR::Settings{53, anchors}; }
  Outcome names(const std::string& server, const std::string& target, std::uint16_t port,
                std::optional<std::string> connectTo = std::nullopt, milliseconds limit = milliseconds(2000)) {
    return run(DR::certificateNames(server, target, port, limit, std::move(connectTo), settings()));
  }
};

TEST_F(DesignatedResolverTLS, CertificateMustNameBothTheTargetAndTheAddress) {
  struct Row {
    const char* name;
    std::vector<std::string> alternativeNames;
    bool expected;
  };
  const Row rows[] = {
      {"name and address", {"DNS:dot.test", "IP:127.0.0.1"}, true},
      {"name only", {"DNS:dot.test"}, false},
      {"address only", {"IP:127.0.0.1"}, false},
      {"another name", {"DNS:doh.test", "IP:127.0.0.1"}, false},
      {"another address", {"DNS:dot.test", "IP:127.0.0.2"}, false},
  };
  for (const auto& row : rows) {
    // Each row starts a server of its own, and all of them stay up and add to the same
    // serverNames() and offers().
    const std::uint16_t port = servers.tls(makeServer(authority, row.alternativeNames));
    const Outcome outcome = names("127.0.0.1", "dot.test", port);
    EXPECT_EQ(outcome.result, row.expected) << row.name;
    EXPECT_EQ(outcome.completions, 1) << row.name;
  }
  // The name is sent as SNI, and no ALPN is offered away from port 853.
  const auto sent = servers.serverNames();
  ASSERT_FALSE(sent.empty());
  for (const auto& name : sent) EXPECT_EQ(name, "dot.test");
  EXPECT_TRUE(servers.offers().empty());
}

TEST_F(DesignatedResolverTLS, UntrustedAuthorityFails) {
  const Identity stranger = makeAuthority("Somebody Else");
  // Both names are right, so only the unknown issuer can make the check fail.
  const std::uint16_t port = servers.tls(makeServer(stranger, {"DNS:dot.test", "IP:127.0.0.1"}));
  EXPECT_FALSE(names("127.0.0.1", "dot.test", port).result);
  // The system's own store does not know the test root either.
  EXPECT_FALSE(run(DR::certificateNames("127.0.0.1", "dot.test", port, milliseconds(2000), std::nullopt, {})).result);
}

TEST_F(DesignatedResolverTLS, AddressCheckedIsTheServersNotTheHostConnectedTo) {
  const std::uint16_t port = servers.tls(makeServer(authority, {"DNS:dot.test", "IP:192.0.2.53"}));
  EXPECT_TRUE(names("192.0.2.53", "dot.test", port, "127.0.0.1").result);
  EXPECT_FALSE(names("127.0.0.1", "dot.test", port).result);
}

TEST_F(DesignatedResolverTLS, StalledServerGivesFalseAtTheLimitOnce) {
  const std::uint16_t port = servers.silent();
  const Outcome outcome = names("127.0.0.1", "dot.test", port, std::nullopt, milliseconds(300));
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.completions, 1);
  // The lower bound shows that the limit ended the wait and not an early error.
  EXPECT_GE(outcome.elapsed, milliseconds(300));
  EXPECT_LT(outcome.elapsed, milliseconds(2000));
}

TEST_F(DesignatedResolverTLS, RefusedOrImpossibleConnectionsFailAtOnce) {
  asio::io_context io;
  // Binding to port 0 and closing again yields a port where, most likely, nobody listens.
  asio::ip::tcp::acceptor probe(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const std::uint16_t closedPort = probe.local_endpoint().port();
  probe.close();
  for (const Outcome& outcome : {names("127.0.0.1", "dot.test", closedPort), names("127.0.0.1", "dot.test", 0),
                                 names("127.0.0.1", "", 1), names("127.0.0.1", "dot.test", 1, "dns.example")}) {
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.completions, 1);
    // Half the default limit of 2000 ms, so a failure that waited for the limit would be caught.
    EXPECT_LT(outcome.elapsed, milliseconds(1000));
  }
}

TEST_F(DesignatedResolverTLS, OffersDotOnlyOnPort853) {
  std::uint16_t port = 0;
  try {
    port = servers.tls(makeServer(authority, {"DNS:dot.test", "IP:127.0.0.1"}), 853);
  } catch (const std::system_error& error) {
    GTEST_SKIP() << "port 853 on loopback can't be bound here (needs root and a free port): " << error.what();
  }
  EXPECT_TRUE(names("127.0.0.1", "dot.test", port).result);
  // One offer of one protocol: length 3, then its name. The literal is split because the d would
  // otherwise be read as another digit of the hex escape.
  EXPECT_EQ(servers.offers(), std::vector<std::string>{std::string("\x03" "dot")});
}

TEST_F(DesignatedResolverTLS, WholeCheckAgainstALoopbackResolver) {
  const std::uint16_t tlsPort = servers.tls(makeServer(authority, {"DNS:dot.test", "IP:127.0.0.1"}));
  const auto designation = [&](std::uint16_t hintPort) {
    return record(name("_dns.resolver.arpa"), 64,
                  svcb(name("dot.test"), {alpn({"h2", "dot"}), port(hintPort), ipv4Hint({{127, 0, 0, 1}})}));
  };
  // The hint is the server's own address and the port parameter leads to the TLS server, so the
  // check can pass from query to handshake.
  DR::Settings good = settings();
  good.dnsPort = servers.dns({designation(tlsPort)});
  EXPECT_TRUE(run(DR::check("127.0.0.1", milliseconds(2000), good)).result);
  EXPECT_EQ(servers.dnsQueries(), 1);

  DR::Settings truncated = settings();
  truncated.dnsPort = servers.dns({designation(tlsPort)}, 0x8380);
  EXPECT_FALSE(run(DR::check("127.0.0.1", milliseconds(2000), truncated)).result);

  DR::Settings elsewhere = settings();
  elsewhere.dnsPort = servers.dns({record(name("_dns.resolver.arpa"), 64,
                                          svcb(name("dot.test"), {alpn({"dot"}), port(tlsPort), ipv4Hint({{127, 0, 0, 2}})}))});
  EXPECT_FALSE(run(DR::check("127.0.0.1", milliseconds(2000), elsewhere)).result);

  // The counter covers every responder of this test, so it is compared with its value before the
  // call.
  const int before = servers.dnsQueries();
  EXPECT_FALSE(run(DR::check("dns.example", milliseconds(2000), good)).result);
  EXPECT_EQ(servers.dnsQueries(), before);
}

}  // namespace
}  // namespace pulsebay
