/*
 * Checks how a helper request becomes changes on the system. HelperRequest::apply validates the
 * addresses, lists the services through a DNSWriting, keeps the targets DNSServicePlan picks and
 * writes to them in one call; flush goes straight to the cache. Both return nullopt for success or
 * a sentence for the user, and turn a writer's exception into such a sentence. FakeWriter stands
 * in for the system and records each call, so the tests can also show which steps were not
 * reached.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "dns/dns_service_plan.hpp"
#include "dns/helper_request.hpp"

namespace pulsebay {
namespace {

using List = std::vector<std::string>;

// A writer that records every call and fails where it is told to.
class FakeWriter : public DNSWriting {
 public:
  std::vector<NetworkServiceInfo> list;
  // When set, the matching call throws with this text as its message.
  std::optional<std::string> servicesError, setError, flushError;
  // Counted before a scripted throw, so failed attempts are included.
  int servicesCalls = 0, flushCalls = 0;
  // Each entry pairs the servers, where nullopt means revert, with the ids of the services to
  // change. It is recorded before setError can throw.
  std::vector<std::pair<std::optional<List>, List>> writes;

  std::vector<NetworkServiceInfo> services() override {
    ++servicesCalls;
    if (servicesError) throw std::runtime_error(*servicesError);
    return list;
  }
  void setDNS(const std::optional<List>& servers, const List& forServices) override {
    writes.emplace_back(servers, forServices);
    if (setError) throw std::runtime_error(*setError);
  }
  void flushCache() override {
    ++flushCalls;
    if (flushError) throw std::runtime_error(*flushError);
  }
};

NetworkServiceInfo service(std::string id, bool enabled, std::string type,
                           std::optional<std::string> subType = std::nullopt) {
  // The name differs from the id ("eth name" for "eth"), so a plan that returned names would fail
  // the tests.
  return {id, id + " name", enabled, std::move(type), std::move(subType)};
}

TEST(NetworkServiceInfo, VPNRule) {
  struct Row {
    const char* type;
    std::optional<std::string> subType;
    bool vpn;
  };
  // Types are compared with exact case, and the subtype matters only under PPP: "PPP" with "L2TP"
  // is a VPN, while "Wi-Fi" with "L2TP" and "PPP" with "l2tp" are not.
  const Row rows[] = {
      {"IPSec", std::nullopt, true},  {"VPN", std::nullopt, true},   {"L2TP", std::nullopt, true},
      {"PPTP", std::nullopt, true},   {"PPP", "L2TP", true},         {"PPP", "PPTP", true},
      {"PPP", std::nullopt, false},   {"PPP", "PPPSerial", false},   {"PPP", "l2tp", false},
      {"ipsec", std::nullopt, false}, {"Ethernet", std::nullopt, false}, {"Wi-Fi", "L2TP", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(service("s", true, row.type, row.subType).isVPN(), row.vpn)
        << row.type << " / " << row.subType.value_or("-");
  }
}

TEST(DNSServicePlan, KeepsEnabledNonVPNServicesInOrderWithDuplicates) {
  const std::vector<NetworkServiceInfo> services{
      service("eth", true, "Ethernet"), service("wifi", false, "Wi-Fi"), service("vpn", true, "VPN"),
      service("ppp", true, "PPP"),      service("eth", true, "Ethernet"), service("l2tp", true, "PPP", "L2TP"),
  };
  // The disabled wifi and both VPN entries, vpn and l2tp, drop out. The second eth stays, because
  // the plan filters without removing repeats.
  EXPECT_EQ(DNSServicePlan::targets(services), (List{"eth", "ppp", "eth"}));
}

TEST(HelperRequestApply, WritesCanonicalServersToPlannedServices) {
  FakeWriter writer;
  writer.list = {service("eth", true, "Ethernet"), service("tun", true, "IPSec"), service("wifi", true, "Wi-Fi")};
  EXPECT_EQ(HelperRequest::apply({"2606:4700:4700:0000:0000:0000:0000:1111", "1.1.1.1"}, writer), std::nullopt);
  ASSERT_EQ(writer.writes.size(), 1u);
  // The long IPv6 form is shortened before writing, and the servers keep the order in which they
  // were asked for.
  EXPECT_EQ(writer.writes[0].first, (List{"2606:4700:4700::1111", "1.1.1.1"}));
  EXPECT_EQ(writer.writes[0].second, (List{"eth", "wifi"}));
}

TEST(HelperRequestApply, EmptyListReverts) {
  FakeWriter writer;
  writer.list = {service("eth", true, "Ethernet")};
  EXPECT_EQ(HelperRequest::apply({}, writer), std::nullopt);
  ASSERT_EQ(writer.writes.size(), 1u);
  // A revert reaches the writer as nullopt, not as an empty list, and still goes to the planned
  // services.
  EXPECT_EQ(writer.writes[0].first, std::nullopt);
  EXPECT_EQ(writer.writes[0].second, List{"eth"});
}

TEST(HelperRequestApply, RefusalsBeforeAnyWrite) {
  struct Row {
    const char* name;
    List servers;
    std::vector<NetworkServiceInfo> services;
    std::optional<std::string> servicesError;
    std::string reply;
    int servicesCalls;
  };
  const std::vector<NetworkServiceInfo> usable{service("eth", true, "Ethernet")};
  // A servicesCalls of 0 shows that bad addresses are refused before the system is asked anything.
  // Repeats count towards the limit, so nine copies of one address are too many. The bytes E2 80
  // 9C and E2 80 9D are curly quotes in UTF-8; the literals are split after the first because a
  // hex escape would otherwise swallow the "d" of "dns" or the "fe80" that follows.
  const Row rows[] = {
      {"nine addresses", List(9, "1.1.1.1"), usable, std::nullopt, "Use at most 8 addresses.", 0},
      {"host name", {"1.1.1.1", "dns.example"}, usable, std::nullopt,
       "\xE2\x80\x9C" "dns.example\xE2\x80\x9D isn't an IP address.", 0},
      {"scoped", {"fe80::1%eth0"}, usable, std::nullopt,
       "\xE2\x80\x9C" "fe80::1%eth0\xE2\x80\x9D is a link-local address; use one without \xE2\x80\x9C%\xE2\x80\x9D.",
       0},
      {"listing fails", {"1.1.1.1"}, usable, "Reading the network services failed (no NetworkManager)",
       "Couldn't change DNS: Reading the network services failed (no NetworkManager)", 1},
      {"only disabled and VPN", {"1.1.1.1"}, {service("wifi", false, "Wi-Fi"), service("ipsec", true, "IPSec")},
       std::nullopt, "No network service to change.", 1},
      {"no services", {}, {}, std::nullopt, "No network service to change.", 1},
  };
  for (const auto& row : rows) {
    FakeWriter writer;
    writer.list = row.services;
    writer.servicesError = row.servicesError;
    EXPECT_EQ(HelperRequest::apply(row.servers, writer), row.reply) << row.name;
    EXPECT_EQ(writer.servicesCalls, row.servicesCalls) << row.name;
    // Whatever the reason for refusing, nothing may have been written.
    EXPECT_TRUE(writer.writes.empty()) << row.name;
  }
}

TEST(HelperRequestApply, WriteFailureIsWorded) {
  FakeWriter writer;
  writer.list = {service("eth", true, "Ethernet")};
  writer.setError = "Applying the DNS settings failed (org.freedesktop.NetworkManager.Failed)";
  // The writer's own message is kept whole after a fixed prefix, so the cause reaches the user.
  EXPECT_EQ(HelperRequest::apply({"9.9.9.9"}, writer),
            "Couldn't change DNS: Applying the DNS settings failed (org.freedesktop.NetworkManager.Failed)");
}

TEST(HelperRequestFlush, SuccessAndFailure) {
  FakeWriter writer;
  EXPECT_EQ(HelperRequest::flush(writer), std::nullopt);
  writer.flushError = "Flushing the cache failed (exit status 1)";
  EXPECT_EQ(HelperRequest::flush(writer), "Couldn't flush the DNS cache: Flushing the cache failed (exit status 1)");
  EXPECT_EQ(writer.flushCalls, 2);
  // Flushing doesn't depend on any network service, so the services are never listed.
  EXPECT_EQ(writer.servicesCalls, 0);
}

TEST(HelperRequest, ConstantsAndPeerPolicy) {
  // DNSSwitch replaces a helper that answers with a different version, so changing this value
  // makes it replace helpers that still answer "1".
  EXPECT_EQ(HelperRequest::protocolVersion, "1");
  EXPECT_EQ(HelperRequest::helperIdentifier, "org.pulsebay.Pulsebay.helper");
  const HelperPeerPolicy policy = HelperRequest::peerPolicy();
  // Polkit looks actions up by their exact id, so these strings must agree with the installed
  // policy.
  EXPECT_EQ(policy.setDNSAction, "org.pulsebay.Pulsebay.helper.set-dns");
  EXPECT_EQ(policy.flushCacheAction, "org.pulsebay.Pulsebay.helper.flush-cache");
  // User id 0 is root, which is expected in all three places.
  EXPECT_EQ(policy.uidWithoutPolkit, 0u);
  EXPECT_EQ(policy.helperUID, 0u);
  EXPECT_EQ(policy.socketDirectoryOwner, 0u);
  EXPECT_EQ(policy.socketPath, "/run/pulsebay/helper.sock");
}

}  // namespace
}  // namespace pulsebay
