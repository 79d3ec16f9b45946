/*
 * Pins down the provider table, the way a DNS choice is read back from a machine's server lists,
 * and the wording and equality of the selection that results. The read-back rows run through one
 * parameterized test that hands the manual, effective and own lists, a tunnel flag and an optional
 * custom list to DNSReadBack::selection; a further test feeds the same rules from a
 * NetworkSnapshot. Those expectations compare whole DNSSelection values, so they also depend on
 * the equality rules checked in the last test.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "dns/dns_provider.hpp"
#include "dns/dns_read_back.hpp"
#include "dns/dns_selection.hpp"

namespace pulsebay {
namespace {

using List = std::vector<std::string>;

TEST(DNSProviderTable, RowsInIdentifierOrderWithAddressesFourThenSix) {
  const auto& table = DNSProvider::all();
  ASSERT_EQ(table.size(), allCases<DNSProviderID>().size());
  // Ties each position to the enum's order, so a row put in the wrong place fails even when the
  // sizes agree.
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].id, allCases<DNSProviderID>()[i]);
  // Row 0 stands for the router and has neither addresses nor a DoH URL, which is why the URL loop
  // below starts at 1.
  EXPECT_EQ(table[0].name, "Router");
  EXPECT_TRUE(table[0].addresses().empty());
  EXPECT_FALSE(table[0].dohURL.has_value());
  EXPECT_EQ(table[2].addresses(), (List{"9.9.9.9", "149.112.112.112", "2620:fe::fe", "2620:fe::9"}));
  for (std::size_t i = 1; i < table.size(); ++i) {
    ASSERT_TRUE(table[i].dohURL.has_value());
    EXPECT_TRUE(table[i].dohURL->starts_with("https://"));
    EXPECT_TRUE(table[i].dohURL->ends_with("/dns-query"));
  }
  // A second call must give the same object, not a rebuilt table, so references kept to its rows
  // stay valid.
  EXPECT_EQ(&DNSProvider::all(), &table);
}

TEST(DNSProviderID, RawValuesAreExact) {
  EXPECT_EQ(rawValue(DNSProviderID::openDNS), "openDNS");
  EXPECT_EQ(fromRawValue<DNSProviderID>("quad9"), DNSProviderID::quad9);
  // Matching is exact in case: "OpenDNS" is the display name, not the raw value, and gives
  // nothing.
  EXPECT_FALSE(fromRawValue<DNSProviderID>("OpenDNS").has_value());
  EXPECT_FALSE(fromRawValue<DNSProviderID>("").has_value());
}

// One row of inputs in the argument order of DNSReadBack::selection. A custom value of nullopt
// means no custom list exists, which is a different input from an empty list.
struct ReadBackCase {
  const char* name;
  List manual;
  List effective;
  List own;
  bool tunnel;
  std::optional<List> custom;
  DNSSelection expected;
};

class ReadBack : public testing::TestWithParam<ReadBackCase> {};

TEST_P(ReadBack, Selection) {
  const auto& c = GetParam();
  EXPECT_EQ(DNSReadBack::selection(c.manual, c.effective, c.own, c.tunnel, c.custom), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadBack,
    testing::Values(
        ReadBackCase{"one provider address is enough", {"1.1.1.1"}, {"1.1.1.1"}, {}, false, std::nullopt,
                     DNSSelection::provider(DNSProviderID::cloudflare)},
        ReadBackCase{"empty effective list passes", {"8.8.4.4"}, {}, {}, false, std::nullopt,
                     DNSSelection::provider(DNSProviderID::google)},
        ReadBackCase{"two providers mixed, no custom list", {"1.1.1.1", "8.8.8.8"}, {"1.1.1.1", "8.8.8.8"}, {},
                     false, std::nullopt, DNSSelection::other({"1.1.1.1", "8.8.8.8"})},
        ReadBackCase{"custom list equal as a set", {"1.1.1.1", "8.8.8.8"}, {"1.1.1.1", "8.8.8.8"}, {}, false,
                     List{"8.8.8.8", "1.1.1.1", "1.1.1.1"}, DNSSelection::custom({"1.1.1.1", "8.8.8.8"})},
        ReadBackCase{"custom list differs", {"1.1.1.1", "8.8.8.8"}, {}, {}, false, List{"8.8.8.8"},
                     DNSSelection::other({"1.1.1.1", "8.8.8.8"})},
        ReadBackCase{"empty custom list never matches", {"192.0.2.53"}, {"192.0.2.53"}, {}, false, List{},
                     DNSSelection::other({"192.0.2.53"})},
        ReadBackCase{"extra effective server", {"9.9.9.9"}, {"9.9.9.9", "192.168.1.1"}, {}, false, std::nullopt,
                     DNSSelection::other({"9.9.9.9", "192.168.1.1"})},
        ReadBackCase{"IPv6 made canonical", {"2606:4700:4700:0:0:0:0:1111"}, {"2606:4700:4700::1111"}, {}, false,
                     std::nullopt, DNSSelection::provider(DNSProviderID::cloudflare)},
        ReadBackCase{"custom list compared in canonical form", {"2001:db8::1"}, {}, {}, false,
                     List{"2001:0DB8:0:0::0001"}, DNSSelection::custom({"2001:db8::1"})},
        ReadBackCase{"other carries the canonical list", {"2001:DB8::53"}, {}, {}, false, std::nullopt,
                     DNSSelection::other({"2001:db8::53"})},
        ReadBackCase{"tunnel wins", {"1.1.1.1"}, {"10.8.0.1"}, {}, true, std::nullopt,
                     DNSSelection::other({"10.8.0.1"})},
        ReadBackCase{"tunnel wins with an empty effective list", {}, {}, {}, true, std::nullopt,
                     DNSSelection::other({})},
        ReadBackCase{"nothing set by hand", {}, {"8.8.8.8"}, {}, false, std::nullopt, DNSSelection::router()},
        ReadBackCase{"router's own server in effect", {}, {"192.168.1.1"}, {"192.168.1.1"}, false, std::nullopt,
                     DNSSelection::router()},
        ReadBackCase{"own list, nothing in effect", {}, {}, {"192.168.1.1"}, false, std::nullopt,
                     DNSSelection::router()},
        ReadBackCase{"effective server outside the own list", {}, {"8.8.8.8"}, {"192.168.1.1"}, false,
                     std::nullopt, DNSSelection::other({"8.8.8.8"})},
        ReadBackCase{"host names compared as typed", {"dns.example"}, {"dns.example"}, {}, false,
                     List{"dns.example"}, DNSSelection::custom({"dns.example"})},
        ReadBackCase{"host name case matters", {"dns.example"}, {"DNS.example"}, {}, false, std::nullopt,
                     DNSSelection::other({"DNS.example"})}),
    [](const testing::TestParamInfo<ReadBackCase>& info) {
      // GoogleTest takes only letters, digits and underscores here and needs unique names, so two
      // rows that differ only in punctuation would clash. "router's own server in effect" becomes
      // "router_s_own_server_in_effect".
      std::string name = info.param.name;
      for (char& c : name) {
        // The cast is needed because isalnum is undefined for negative char values other than EOF.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(ReadBack, SnapshotFormReadsTheSnapshotsListsAndTunnel) {
  NetworkSnapshot snapshot;
  snapshot.primaryInterface = "wg0";
  snapshot.dnsServers = {"10.8.0.1"};
  snapshot.manualDNSServers = {"1.1.1.1"};
  // The server in effect is reported, not the Cloudflare address set by hand.
  EXPECT_EQ(DNSReadBack::selection(snapshot, std::nullopt), DNSSelection::other({"10.8.0.1"}));
  snapshot.primaryInterface = "eth0";
  snapshot.dnsServers = {"1.1.1.1"};
  EXPECT_EQ(DNSReadBack::selection(snapshot, std::nullopt), DNSSelection::provider(DNSProviderID::cloudflare));
  snapshot.primaryInterface.reset();
  snapshot.manualDNSServers = {};
  snapshot.ownDNSServers = {"192.168.1.1"};
  EXPECT_EQ(DNSReadBack::selection(snapshot, std::nullopt), DNSSelection::other({"1.1.1.1"}));
}

TEST(DNSSelection, NamesStatusLinesAndServers) {
  struct Row {
    DNSSelection selection;
    const char* name;
    std::optional<List> servers;
  };
  // An empty list and nullopt differ: the router choices give an empty list, which
  // HelperRequest::apply treats as a revert, while other has no list to apply.
  const Row rows[] = {
      {DNSSelection::provider(DNSProviderID::router), "Router", List{}},
      {DNSSelection::provider(DNSProviderID::openDNS), "OpenDNS",
       List{"208.67.222.222", "208.67.220.220", "2620:119:35::35", "2620:119:53::53"}},
      {DNSSelection::custom({"192.0.2.1", "192.0.2.2"}), "Custom", List{"192.0.2.1", "192.0.2.2"}},
      {DNSSelection::other({"192.0.2.1"}), "Other", std::nullopt},
      {DNSSelection::router(), "Router's DNS", List{}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.selection.displayName(), row.name);
    EXPECT_EQ(row.selection.servers(), row.servers) << row.name;
  }

  EXPECT_EQ(DNSSelection::router().statusLine(std::nullopt, false), "Router's DNS");
  // The bytes C2 B7 are a middle dot in UTF-8. A missing address takes its separator with it, so
  // the custom line below has one dot, not two.
  EXPECT_EQ(DNSSelection::provider(DNSProviderID::quad9).statusLine("9.9.9.9", true),
            "Quad9 \xC2\xB7 9.9.9.9 \xC2\xB7 Encrypted");
  EXPECT_EQ(DNSSelection::custom({}).statusLine(std::nullopt, true), "Custom \xC2\xB7 Encrypted");
}

TEST(DNSSelection, EqualityComparesCaseAndPayloadInOrder) {
  EXPECT_NE(DNSSelection::custom({"a"}), DNSSelection::other({"a"}));
  EXPECT_NE(DNSSelection::other({"a", "b"}), DNSSelection::other({"b", "a"}));
  // These two stay unequal although both give an empty server list; their display names differ as
  // well.
  EXPECT_NE(DNSSelection::provider(DNSProviderID::router), DNSSelection::router());
  EXPECT_EQ(DNSSelection(), DNSSelection::router());
}

}  // namespace
}  // namespace pulsebay
