/*
 * Runs DNSProber against a local UDP responder whose lambda decides what comes back for each
 * query. query gives the time taken, answer gives the reply's bytes, and exchange sends a packet
 * the caller built. Refused, silent and unusable servers are all expected to end in an empty
 * optional.
 */
#include "engine/dns_prober.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "probe_test_support.hpp"

namespace pulsebay {
namespace {

using namespace std::chrono_literals;
using probe_testing::replyTo;
using probe_testing::run;
using probe_testing::UDPResponder;

// The temporary prober lives until the whole expression ends, so it outlasts the run call that
// uses it.
std::optional<double> timedQuery(std::uint16_t port, std::chrono::steady_clock::duration timeout = 500ms) {
  return run(DNSProber{port}.query("127.0.0.1", "www.example.com", timeout));
}

TEST(DNSProber, SkipsAWrongIdAndAWrongQuestionBeforeTheRightReply) {
  UDPResponder responder([](const Bytes& query) {
    Bytes wrongID = replyTo(query, 0, {{{9, 9, 9, 9}}});
    wrongID[1] ^= 0xFF;
    Bytes wrongQuestion = replyTo(query, 0, {{{8, 8, 8, 8}}});
    wrongQuestion[13] = 'x';
    Bytes tooShort = replyTo(query, 0);
    tooShort.resize(11);
    Bytes notAReply = replyTo(query, 0, {{{7, 7, 7, 7}}});
    notAReply[2] = 0x01;
    return std::vector<Bytes>{wrongID, wrongQuestion, tooShort, notAReply, replyTo(query, 0, {{{192, 0, 2, 5}}})};
  });
  const auto reply = run(DNSProber{responder.port()}.answer("127.0.0.1", "check.example", 500ms));
  ASSERT_TRUE(reply);
  EXPECT_EQ(DNSPacket::addresses(*reply), (DNSPacket::AddressAnswer{0, {"192.0.2.5"}}));

  const auto queries = responder.queries();
  // The bad datagrams must not make the prober send its query again.
  ASSERT_EQ(queries.size(), 1u);
  // The 15 is the encoded name: 1 + 5 for "check", 1 + 7 for "example" and the closing zero.
  EXPECT_EQ(queries[0].size(), 12u + 15 + 4);  // A query for check.example, no OPT record
  EXPECT_EQ(queries[0][2], 0x01);
}

struct RcodeCase {
  std::uint8_t rcode;
  bool timed;
};

class DNSProberRcode : public testing::TestWithParam<RcodeCase> {};

TEST_P(DNSProberRcode, OnlyNoErrorAndNXDomainGiveATime) {
  const std::uint8_t rcode = GetParam().rcode;
  UDPResponder responder([rcode](const Bytes& query) { return std::vector<Bytes>{replyTo(query, rcode)}; });
  const auto time = timedQuery(responder.port());
  // The cast prints the code as a number; a uint8_t would be printed as a character.
  EXPECT_EQ(time.has_value(), GetParam().timed) << int(rcode);
  if (time) {
    EXPECT_GE(*time, 0.0);
    EXPECT_LT(*time, 500.0);
  }
}

// NXDOMAIN (3) counts as a working answer, while SERVFAIL (2) and REFUSED (5) don't.
INSTANTIATE_TEST_SUITE_P(Replies, DNSProberRcode,
                         testing::Values(RcodeCase{0, true}, RcodeCase{3, true}, RcodeCase{2, false},
                                         RcodeCase{5, false}));

TEST(DNSProber, ARefusedPortEndsAtOnceWithNoAnswer) {
  const auto start = std::chrono::steady_clock::now();
  // The limit is 10 s, so finishing within 5 s shows that the refusal ended the wait.
  EXPECT_EQ(timedQuery(probe_testing::unusedUDPPort(), 10s), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(DNSProber, ASilentServerGivesNothingAfterTheLimit) {
  UDPResponder responder([](const Bytes&) { return std::vector<Bytes>{}; });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(timedQuery(responder.port(), 150ms), std::nullopt);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 150ms);
  EXPECT_LT(waited, 5s);
}

TEST(DNSProber, NoTimeOrNoAddressGivesNothing) {
  UDPResponder responder([](const Bytes& query) { return std::vector<Bytes>{replyTo(query, 0)}; });
  // This responder would reply, so it is the zero limit that leaves no result.
  EXPECT_EQ(timedQuery(responder.port(), 0ms), std::nullopt);
  EXPECT_EQ(run(DNSProber{responder.port()}.query("resolver.example", "a.b", 500ms)), std::nullopt);
  EXPECT_EQ(run(DNSProber{responder.port()}.answer("", "a.b", 500ms)), std::nullopt);
}

TEST(DNSProber, ExchangesAnyMessageForCallersThatBuildTheirOwn) {
  UDPResponder responder([](const Bytes& query) { return std::vector<Bytes>{replyTo(query, 0)}; });
  const Bytes packet = DNSPacket::query(0x0102, "_dns.resolver.arpa", 64, 1232);
  // The id is passed separately and must equal the one inside the packet, or the reply wouldn't
  // match.
  const auto result = run(DNSProber::exchange(*DNSServerAddress::parse("127.0.0.1"), packet, 0x0102, 500ms,
                                              responder.port()));
  ASSERT_TRUE(result);
  EXPECT_EQ(DNSPacket::header(result->reply), (DNSPacket::Header{0x0102, 0}));
  EXPECT_EQ(responder.queries().at(0), packet);
}

}  // namespace
}  // namespace pulsebay
