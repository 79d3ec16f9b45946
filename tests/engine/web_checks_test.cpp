// The captive-portal check, the TLS-interception check and the public IP lookup against web
// servers on loopback that the tests start themselves.

#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>

#include "engine/captive_portal_check.hpp"
#include "engine/interception_check.hpp"
#include "engine/public_ip.hpp"
#include "loopback_web_server.hpp"
#include "probe_test_support.hpp"
#include "support/scratch_dir.hpp"

namespace pulsebay {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using probe_testing::httpResponse;
using probe_testing::LoopbackWebServer;

// Gives each test a small thread pool for the checks to work on, while the test's own thread waits
// in run() for the result.
class WebChecks : public testing::Test {
 protected:
  // join() lets work still queued on the pool finish, whereas the pool's own destructor would stop
  // it first.
  ~WebChecks() override { workers_.join(); }
  asio::any_io_executor worker() { return workers_.get_executor(); }
  asio::thread_pool workers_{2};
};

// ---- captive portal ---------------------------------------------------------------------------

struct CaptiveCase {
  const char* what;
  std::optional<std::string> response;  // none: a closed port
  CaptiveResult result;
};

class CaptivePortal : public WebChecks, public testing::WithParamInterface<CaptiveCase> {};

// Serves one canned answer, or nothing at all, and expects the check to sort it into open, captive
// or unreachable.
TEST_P(CaptivePortal, DecidesFromStatusAndBody) {
  const CaptiveCase& c = GetParam();
  std::string url;
  // Declared outside the branch so that the server keeps listening until the check below has run.
  std::unique_ptr<LoopbackWebServer> server;
  if (c.response) {
    server = std::make_unique<LoopbackWebServer>(*c.response);
    url = server->url("/hotspot-detect.html");
  } else {
    url = "http://127.0.0.1:" + std::to_string(probe_testing::unusedUDPPort()) + "/hotspot-detect.html";
  }
  const CaptivePortalCheck check{url, worker()};
  EXPECT_EQ(probe_testing::run(check.check(2s)), c.result) << c.what;
}

// The capital S matters: the match is case-sensitive, and a 200 answer with "success" counts as
// captive.
const std::string successPage = "<HTML><HEAD><TITLE>Success</TITLE></HEAD><BODY>Success</BODY></HTML>";
const std::string signInPage = "<html><body><form>Sign in to the hotel network</form></body></html>";

// The status is judged before the body. A 200 is open or captive depending on whether Success is
// found, a 302 is captive without being followed, and 204 or 500 is unreachable, even when the
// 500's body says Success. For the size limit, 64 KiB is 65,536 bytes: 70 * 1024 = 71,680 filler
// bytes push Success out of reach, while the same word ahead of 204,800 spaces is still found.
INSTANTIATE_TEST_SUITE_P(
    Answers, CaptivePortal,
    testing::Values(
        CaptiveCase{"200 with Success", httpResponse("200 OK", successPage), CaptiveResult::open},
        CaptiveCase{"200 with a sign-in page", httpResponse("200 OK", signInPage), CaptiveResult::captive},
        CaptiveCase{"200 with success in lower case", httpResponse("200 OK", "success"), CaptiveResult::captive},
        CaptiveCase{"302 to a sign-in page, not followed",
                    httpResponse("302 Found", "", "Location: http://127.0.0.1:1/login\r\n"), CaptiveResult::captive},
        CaptiveCase{"204", httpResponse("204 No Content", ""), CaptiveResult::unreachable},
        CaptiveCase{"500", httpResponse("500 Internal Server Error", "Success"), CaptiveResult::unreachable},
        // Only the first 64 KiB are read: a large sign-in page is still a sign-in page.
        CaptiveCase{"a sign-in page over 64 KiB", httpResponse("200 OK", signInPage + std::string(200 * 1024, ' ')),
                    CaptiveResult::captive},
        CaptiveCase{"Success only after the first 64 KiB", httpResponse("200 OK", std::string(70 * 1024, 'x') + "Success"),
                    CaptiveResult::captive},
        CaptiveCase{"Success at the start of a page over 64 KiB",
                    httpResponse("200 OK", successPage + std::string(200 * 1024, ' ')), CaptiveResult::open},
        CaptiveCase{"a redirect with a body over 64 KiB",
                    httpResponse("302 Found", std::string(200 * 1024, 'x'), "Location: http://127.0.0.1:1/login\r\n"),
                    CaptiveResult::captive},
        CaptiveCase{"500 over 64 KiB", httpResponse("500 Internal Server Error", std::string(200 * 1024, 'x')),
                    CaptiveResult::unreachable},
        CaptiveCase{"not HTTP", std::string("SSH-2.0-OpenSSH_9.2\r\n\r\n"), CaptiveResult::unreachable},
        CaptiveCase{"refused", std::nullopt, CaptiveResult::unreachable}));

// The server accepts the request but sends no answer, so the time limit is the one thing that can
// end the check.
TEST_F(WebChecks, ASilentCaptivePageIsUnreachableAtTheLimit) {
  LoopbackWebServer silent(std::nullopt);
  const CaptivePortalCheck check{silent.url("/hotspot-detect.html"), worker()};
  const auto start = Clock::now();
  EXPECT_EQ(probe_testing::run(check.check(300ms)), CaptiveResult::unreachable);
  // The 10 ms below the 300 ms limit leave room for timer rounding. The 5 s bound is loose for
  // slow machines but still shows that the limit ended the wait.
  EXPECT_GE(Clock::now() - start, 290ms);
  EXPECT_LT(Clock::now() - start, 5s);
}

// ---- TLS interception -------------------------------------------------------------------------

class Interception : public WebChecks {
 protected:
  Interception()
      : root_(probe_testing::makeCertificate("Pulsebay Test Root", nullptr, true)),
        server_(probe_testing::makeCertificate("127.0.0.1", &root_, false)),
        otherRoot_(probe_testing::makeCertificate("Pulsebay Other Root", nullptr, true)) {
    // The system's trust store holds the test root; the distribution's own set may or may not.
    trustStore_ = files_.write("trust/ca-certificates.crt", pem(otherRoot_) + pem(root_));
  }

  // The trust store file decides whether the chain verifies at all. The anchors directory stands
  // for the roots the distribution ships, against which the root of a verified chain is then
  // compared.
  InterceptionCheck checkOf(const std::string& url, const std::string& anchors) {
    return InterceptionCheck{url, anchors, trustStore_, worker()};
  }

  test_support::ScratchDir files_;
  // Must stay declared before server_: members are initialized in declaration order, and server_
  // is issued with a pointer to this certificate.
  probe_testing::Certificate root_;
  probe_testing::Certificate server_;
  probe_testing::Certificate otherRoot_;
  std::string trustStore_;
};

// The chain verifies through the trust store, but its root isn't among the anchors, which hold the
// other root. That combination is what counts as interception.
TEST_F(Interception, ARootAddedOnlyLocallyIsInterception) {
  LoopbackWebServer tls(httpResponse("200 OK", "Success"), &server_);
  files_.write("distribution/other.crt", pem(otherRoot_));
  const auto check = checkOf(tls.url("/library/test/success.html"), (files_.path() / "distribution").string());
  EXPECT_EQ(probe_testing::run(check.check(2s)), InterceptionResult::intercepted);
}

TEST_F(Interception, ADistributionRootIsClear) {
  LoopbackWebServer tls(httpResponse("200 OK", "Success"), &server_);
  files_.write("distribution/other.crt", pem(otherRoot_));
  // The one difference from the interception test: with the test root among the anchors, the same
  // server and chain are clear.
  files_.write("distribution/test-root.crt", pem(root_));
  const auto check = checkOf(tls.url("/library/test/success.html"), (files_.path() / "distribution").string());
  EXPECT_EQ(probe_testing::run(check.check(2s)), InterceptionResult::clear);
}

TEST_F(Interception, AServerThatSendsTheRootToo) {
  // The verified chain ends in the store's copy of the root, whatever the server sends.
  LoopbackWebServer tls(httpResponse("200 OK", "Success"), &server_, {root_});
  files_.write("distribution/test-root.crt", pem(root_));
  const auto check = checkOf(tls.url("/"), (files_.path() / "distribution").string());
  EXPECT_EQ(probe_testing::run(check.check(2s)), InterceptionResult::clear);
}

TEST_F(Interception, AnUntrustedChainIsUnknown) {
  // No issuer is given, so the certificate signs itself, and it is not in the trust store. The
  // chain fails to verify, and the readable anchors can't turn that into a verdict either way.
  const auto selfSigned = probe_testing::makeCertificate("127.0.0.1", nullptr, false);
  LoopbackWebServer tls(httpResponse("200 OK", "Success"), &selfSigned);
  files_.write("distribution/test-root.crt", pem(root_));
  const auto check = checkOf(tls.url("/"), (files_.path() / "distribution").string());
  EXPECT_EQ(probe_testing::run(check.check(2s)), InterceptionResult::unknown);
}

// Both a missing directory and one without any certificate must give unknown. If they were treated
// as an empty set of anchors, every trusted root would look like an added one and be reported as
// interception.
TEST_F(Interception, UnreadableAnchorsAreUnknownNeverInterception) {
  LoopbackWebServer tls(httpResponse("200 OK", "Success"), &server_);
  EXPECT_EQ(probe_testing::run(checkOf(tls.url("/"), (files_.path() / "missing").string()).check(2s)),
            InterceptionResult::unknown);
  files_.write("empty/README", "no certificates here\n");
  EXPECT_EQ(probe_testing::run(checkOf(tls.url("/"), (files_.path() / "empty").string()).check(2s)),
            InterceptionResult::unknown);
}

TEST_F(Interception, ASilentServerIsUnknownAtTheLimit) {
  LoopbackWebServer silent(std::nullopt);
  files_.write("distribution/test-root.crt", pem(root_));
  // The address is written out with https by hand because this server was given no certificate.
  // The check connects and then waits in the TLS handshake for an answer that doesn't come.
  const auto check = checkOf("https://127.0.0.1:" + std::to_string(silent.port()) + "/",
                             (files_.path() / "distribution").string());
  const auto start = Clock::now();
  EXPECT_EQ(probe_testing::run(check.check(300ms)), InterceptionResult::unknown);
  EXPECT_GE(Clock::now() - start, 290ms);
  EXPECT_LT(Clock::now() - start, 5s);
}

// Tests the decision by itself, without a network. The root {1, 2, 3} equals the second anchor, so
// a match anywhere in the list gives clear. An unverified chain, a missing root or missing anchors
// each give unknown, even when the other two inputs are good.
TEST(InterceptionDecide, NeedsATrustedChainWithARootAndReadableAnchors) {
  const Bytes root{1, 2, 3};
  const std::vector<Bytes> anchors{{4}, {1, 2, 3}};
  const std::vector<Bytes> others{{4}};
  EXPECT_EQ(InterceptionCheck::decide(true, root, anchors), InterceptionResult::clear);
  EXPECT_EQ(InterceptionCheck::decide(true, root, others), InterceptionResult::intercepted);
  EXPECT_EQ(InterceptionCheck::decide(false, root, anchors), InterceptionResult::unknown);
  EXPECT_EQ(InterceptionCheck::decide(true, std::nullopt, anchors), InterceptionResult::unknown);
  EXPECT_EQ(InterceptionCheck::decide(true, root, std::nullopt), InterceptionResult::unknown);
}

// ---- public IP --------------------------------------------------------------------------------

struct TraceCase {
  const char* what;
  // A string rather than a C string, so that a body can hold a NUL byte.
  std::string body;
  std::optional<PublicIP::Answer> answer;
};

class TraceParse : public testing::TestWithParam<TraceCase> {};

TEST_P(TraceParse, ReadsAddressAndLocation) {
  EXPECT_EQ(PublicIP::parseTrace(GetParam().body), GetParam().answer) << GetParam().what;
}

// Keys and values are trimmed and split at the first =, so "loc==X" gives "=X". A line with = at
// its start or end is skipped, which is why "loc=" leaves an earlier DE in place. Without a valid
// address there is no answer, while a missing location just stays empty. The NUL case passes its
// length, 14 + 1 + 5 + 7 = 27 bytes, because a string built from the bare literal would end at the
// NUL.
INSTANTIATE_TEST_SUITE_P(
    Bodies, TraceParse,
    testing::Values(
        TraceCase{"typical", "fl=1f1\nip=203.0.113.7\nts=17.5\nloc=DE\n", PublicIP::Answer{"203.0.113.7", "DE"}},
        TraceCase{"CRLF lines", "fl=1f1\r\nip=203.0.113.7\r\nloc=NL\r\n", PublicIP::Answer{"203.0.113.7", "NL"}},
        TraceCase{"IPv6", "ip=2001:db8::1\nloc=US", PublicIP::Answer{"2001:db8::1", "US"}},
        TraceCase{"spaces around =", "ip = 203.0.113.7\n loc =\tFR \n", PublicIP::Answer{"203.0.113.7", "FR"}},
        TraceCase{"host name", "ip=router.example\nloc=DE\n", std::nullopt},
        TraceCase{"no address", "fl=1f1\nloc=DE\n", std::nullopt},
        TraceCase{"empty location", "ip=203.0.113.7\nloc=\n", PublicIP::Answer{"203.0.113.7", std::nullopt}},
        TraceCase{"blank location", "ip=203.0.113.7\nloc=  \n", PublicIP::Answer{"203.0.113.7", std::nullopt}},
        TraceCase{"no location", "ip=203.0.113.7", PublicIP::Answer{"203.0.113.7", std::nullopt}},
        TraceCase{"later line wins", "ip=192.0.2.1\nip=203.0.113.7\n", PublicIP::Answer{"203.0.113.7", std::nullopt}},
        TraceCase{"a line starting with = is ignored", "=ip=203.0.113.7\n", std::nullopt},
        TraceCase{"a line starting with = keeps the earlier value", "ip=192.0.2.1\n=ip=203.0.113.7\n=loc=DE\n",
                  PublicIP::Answer{"192.0.2.1", std::nullopt}},
        TraceCase{"a line ending with = is ignored", "ip=203.0.113.7\nloc=DE\nloc=\n", PublicIP::Answer{"203.0.113.7", "DE"}},
        TraceCase{"NUL inside the address", std::string("ip=203.0.113.7\0junk\nloc=DE\n", 27), std::nullopt},
        TraceCase{"value keeps its =", "ip=203.0.113.7\nloc==X\n", PublicIP::Answer{"203.0.113.7", "=X"}}));

// The lengths 16 and 12 are given by hand so that the views reach past the NUL. Without them the
// text would end after the 11 characters of a valid address.
TEST(PublicIPAddress, AcceptsIPv4AndIPv6Only) {
  EXPECT_TRUE(isIPAddress("203.0.113.7"));
  EXPECT_TRUE(isIPAddress("2001:db8::1"));
  EXPECT_FALSE(isIPAddress("203.0.113"));
  EXPECT_FALSE(isIPAddress("one.one.one.one"));
  EXPECT_FALSE(isIPAddress(""));
  // The whole text must be the address: the system's parser stops at a NUL byte.
  EXPECT_FALSE(isIPAddress(std::string_view("203.0.113.7\0junk", 16)));
  EXPECT_FALSE(isIPAddress(std::string_view("2001:db8::1\0", 12)));
}

TEST_F(WebChecks, PublicIPReadsOnlyA200Answer) {
  const std::string trace = "fl=1f1\nip=203.0.113.7\nts=17.5\nloc=DE\n";
  LoopbackWebServer ok(httpResponse("200 OK", trace));
  EXPECT_EQ(probe_testing::run(PublicIP{ok.url("/cdn-cgi/trace"), std::nullopt, worker()}.fetch(2s)),
            (PublicIP::Answer{"203.0.113.7", "DE"}));
  // The body is the same valid trace as above, so the status alone makes these answers count for
  // nothing.
  for (const char* status : {"301 Moved Permanently", "403 Forbidden"}) {
    LoopbackWebServer refused(httpResponse(status, trace));
    EXPECT_EQ(probe_testing::run(PublicIP{refused.url("/cdn-cgi/trace"), std::nullopt, worker()}.fetch(2s)),
              std::nullopt)
        << status;
  }
  // The address stands at the start, yet the 66,560 bytes of padding make the whole answer count
  // as none. Unlike the captive-portal check, this lookup doesn't decide from the first part of a
  // long body.
  LoopbackWebServer huge(httpResponse("200 OK", trace + std::string(65 * 1024, '#')));
  EXPECT_EQ(probe_testing::run(PublicIP{huge.url("/cdn-cgi/trace"), std::nullopt, worker()}.fetch(2s)), std::nullopt);
}

// Asks one TLS server twice with different trust stores. With its root in the store the address
// comes back. With an unrelated root the result is empty, although the server would send the same
// body.
TEST_F(WebChecks, PublicIPVerifiesTheServer) {
  const auto root = probe_testing::makeCertificate("Pulsebay Test Root", nullptr, true);
  const auto leaf = probe_testing::makeCertificate("127.0.0.1", &root, false);
  test_support::ScratchDir files;
  const std::string store = files.write("store.pem", pem(root));
  LoopbackWebServer tls(httpResponse("200 OK", "ip=203.0.113.9\n"), &leaf);
  EXPECT_EQ(probe_testing::run(PublicIP{tls.url("/cdn-cgi/trace"), store, worker()}.fetch(2s)),
            (PublicIP::Answer{"203.0.113.9", std::nullopt}));
  const std::string otherStore = files.write("other.pem", pem(probe_testing::makeCertificate("Other", nullptr, true)));
  EXPECT_EQ(probe_testing::run(PublicIP{tls.url("/cdn-cgi/trace"), otherStore, worker()}.fetch(2s)), std::nullopt);
}

}  // namespace
}  // namespace pulsebay
