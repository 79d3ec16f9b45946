/*
 * Checks how DNSRewriteCheck tells whether a resolver changes answers. It asks for one name with a
 * known address and for a random name that shouldn't exist, and decide turns the two replies into
 * untouched, rewritten or unknown. The table feeds decide with replies built here; the last test
 * runs the whole check against a local responder.
 */
#include "engine/dns_rewrite_check.hpp"

#include <gtest/gtest.h>

#include "probe_test_support.hpp"

namespace pulsebay {
namespace {

using namespace std::chrono_literals;
using probe_testing::replyTo;
using Address = std::array<std::uint8_t, 4>;

constexpr Address expected{198, 41, 0, 4};
constexpr Address other{192, 0, 2, 66};

// A reply for a name, as the resolver under test would give it.
struct Answer {
  std::uint8_t rcode = 0;
  std::vector<Address> addresses;
};

// A missing answer stands for a resolver that sent no reply, which is different from a reply
// without addresses.
std::optional<Bytes> replyFor(std::string_view name, const std::optional<Answer>& answer) {
  if (!answer) return std::nullopt;
  return replyTo(DNSPacket::query(1, name, 1), answer->rcode, answer->addresses);
}

struct DecideCase {
  const char* what;
  std::optional<Answer> check;
  std::optional<Answer> random;
  DNSRewriteResult result;
};

class DNSRewriteDecide : public testing::TestWithParam<DecideCase> {};

TEST_P(DNSRewriteDecide, FollowsTheTable) {
  const DecideCase& c = GetParam();
  EXPECT_EQ(DNSRewriteCheck::decide(replyFor("check.test", c.check), replyFor("0123.nx.test", c.random), "198.41.0.4"),
            c.result)
      << c.what;
}

const Answer nx{3, {}};

// Signs of a change win over a missing reply: an address for the random name, or a wrong one for
// the check name, gives rewritten even if the other query went unanswered. untouched needs the
// expected address exactly once and a random name that got NXDOMAIN or an empty NOERROR. Other
// mixes, such as the expected address twice or a SERVFAIL, stay unknown.
INSTANTIATE_TEST_SUITE_P(
    Cases, DNSRewriteDecide,
    testing::Values(
        DecideCase{"expected answer, random NXDOMAIN", Answer{0, {expected}}, nx, DNSRewriteResult::untouched},
        DecideCase{"expected answer, random NOERROR empty", Answer{0, {expected}}, Answer{0, {}},
                   DNSRewriteResult::untouched},
        DecideCase{"random name answered", Answer{0, {expected}}, Answer{0, {other}}, DNSRewriteResult::rewritten},
        DecideCase{"random name answered, no check reply", std::nullopt, Answer{0, {other}},
                   DNSRewriteResult::rewritten},
        DecideCase{"expected answer and one more", Answer{0, {expected, other}}, nx, DNSRewriteResult::rewritten},
        DecideCase{"another answer", Answer{0, {other}}, nx, DNSRewriteResult::rewritten},
        DecideCase{"another answer, random unanswered", Answer{0, {other}}, std::nullopt,
                   DNSRewriteResult::rewritten},
        DecideCase{"expected answer twice", Answer{0, {expected, expected}}, nx, DNSRewriteResult::unknown},
        DecideCase{"random SERVFAIL", Answer{0, {expected}}, Answer{2, {}}, DNSRewriteResult::unknown},
        DecideCase{"random unanswered", Answer{0, {expected}}, std::nullopt, DNSRewriteResult::unknown},
        DecideCase{"check NXDOMAIN", nx, nx, DNSRewriteResult::unknown},
        DecideCase{"check unanswered", std::nullopt, nx, DNSRewriteResult::unknown},
        DecideCase{"check NOERROR empty", Answer{0, {}}, nx, DNSRewriteResult::unknown}));

TEST(DNSRewriteDecide, AMalformedCheckReplyIsUnknown) {
  Bytes truncated = *replyFor("check.test", Answer{0, {expected}});
  // Without its last byte the reply can't be read in full, and that isn't taken as proof of
  // rewriting.
  truncated.pop_back();
  EXPECT_EQ(DNSRewriteCheck::decide(truncated, replyFor("x.nx.test", nx), "198.41.0.4"), DNSRewriteResult::unknown);
}

TEST(DNSRewriteCheck, RandomNamesAreSixteenHexDigitsUnderTheZone) {
  const std::string a = DNSRewriteCheck::randomName("nx.test");
  const std::string b = DNSRewriteCheck::randomName("nx.test");
  ASSERT_EQ(a.size(), 16u + 1 + 7);
  EXPECT_EQ(a.substr(16), ".nx.test");
  // The first character that isn't a lowercase hex digit is the dot at 16, so the sixteen before
  // it all are.
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), 16u);
  EXPECT_NE(a, b);
}

TEST(DNSRewriteCheck, AsksBothNamesOfTheServerAtOnce) {
  probe_testing::UDPResponder resolver([](const Bytes& query) {
    // The random name can't be known in advance, so the responder recognises the check name and
    // answers NXDOMAIN to the rest.
    const bool isCheck = DNSPacket::matchesQuestion(DNSPacket::query(0, "check.test", 1), query);
    return std::vector<Bytes>{isCheck ? replyTo(query, 0, {expected}) : replyTo(query, 3)};
  });
  DNSRewriteCheck check{"check.test", "198.41.0.4", "nx.test", DNSProber{resolver.port()}};
  EXPECT_EQ(probe_testing::run(check.check("127.0.0.1", 500ms)), DNSRewriteResult::untouched);
  const auto queries = resolver.queries();
  ASSERT_EQ(queries.size(), 2u);
  // The two queries may arrive in either order, so the test counts matches instead of looking at
  // positions.
  int checkQueries = 0;
  for (const Bytes& query : queries) {
    checkQueries += DNSPacket::matchesQuestion(DNSPacket::query(0, "check.test", 1), query) ? 1 : 0;
  }
  EXPECT_EQ(checkQueries, 1);

  // Text that isn't an address leaves both names unanswered, which decide treats as unknown.
  EXPECT_EQ(probe_testing::run(check.check("not-an-address", 500ms)), DNSRewriteResult::unknown);
}

}  // namespace
}  // namespace pulsebay
