/*
 * Checks which notices a network snapshot, an interception result and a DNS rewrite result lead
 * to. wifiWith builds the snapshot, NoticeBuilder::notices turns the three inputs into a list, and
 * the tests compare that list as a whole, so kind, wording, order and unexpected extras all
 * matter.
 */
#include <gtest/gtest.h>

#include "model/notice_builder.hpp"

namespace pulsebay {
namespace {

NetworkSnapshot wifiWith(WiFiSecurity security) {
  NetworkSnapshot network;
  network.primaryInterface = "wlan0";
  WiFiInfo info;
  info.ssid = "Cafe";
  // The security value is moved into info first, because the link state is built from the finished
  // info.
  info.security = std::move(security);
  network.link = LinkState::wifi(info);
  return network;
}

const std::string openText = "No Wi\u2011Fi password: anyone nearby can see traffic that isn't encrypted.";
const std::string interceptionText =
    "Secure web traffic is decrypted by a certificate installed on this computer, usually a company filter or "
    "antivirus.";
const std::string rewriteText = "This network's DNS changes answers.";

// All three conditions hold at once, so this fixes the order of the list: open Wi‑Fi, then
// interception, then DNS.
TEST(NoticeBuilder, AllThreeInOrder) {
  const auto notices = NoticeBuilder::notices(wifiWith(WiFiSecurity::open()), InterceptionResult::intercepted,
                                              DNSRewriteResult::rewritten);
  const std::vector<Notice> expected{{Notice::Kind::openWiFi, openText},
                                     {Notice::Kind::interception, interceptionText},
                                     {Notice::Kind::dnsRewritten, rewriteText}};
  EXPECT_EQ(notices, expected);
}

// The other two inputs stay at clear and untouched, so a notice here can come only from the Wi‑Fi
// security. Enhanced open gives none, unlike plain open.
TEST(NoticeBuilder, WiFiSecurity) {
  const struct {
    WiFiSecurity security;
    std::vector<Notice> expected;
  } cases[] = {
      {WiFiSecurity::open(), {{Notice::Kind::openWiFi, openText}}},
      {WiFiSecurity::weak("WEP"),
       {{Notice::Kind::weakWiFi, "Old Wi\u2011Fi security (WEP): it can be broken in minutes."}}},
      {WiFiSecurity::enhancedOpen(), {}},
      {WiFiSecurity::wpa2(), {}},
      {WiFiSecurity::wpa3(), {}},
      {WiFiSecurity::enterprise(), {}},
      {WiFiSecurity::unknown(), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NoticeBuilder::notices(wifiWith(c.security), InterceptionResult::clear, DNSRewriteResult::untouched),
              c.expected);
  }
}

// A wired link has no Wi‑Fi security to report, yet a rewritten DNS answer is still announced on
// it.
TEST(NoticeBuilder, OnlyTheLinkStateCountsAndUnknownResultsAreQuiet) {
  NetworkSnapshot wired;
  wired.link = LinkState::ethernet();
  EXPECT_TRUE(NoticeBuilder::notices(wired, InterceptionResult::unknown, DNSRewriteResult::unknown).empty());
  EXPECT_TRUE(
      NoticeBuilder::notices(wifiWith(WiFiSecurity::wpa2()), InterceptionResult::unknown, DNSRewriteResult::unknown)
          .empty());
  EXPECT_EQ(NoticeBuilder::notices(wired, InterceptionResult::clear, DNSRewriteResult::rewritten),
            (std::vector<Notice>{{Notice::Kind::dnsRewritten, rewriteText}}));
}

}  // namespace
}  // namespace pulsebay
