/*
 * Checks how SVCB answers to the resolver-discovery query are read and how one is chosen, without
 * a network. Replies are put together with the builder helpers, then handed to designations(),
 * which lists what the message offers, or to choose(), which also weighs the header flags, the
 * protocols and the address of the server asked. A value of the wrong size costs one parameter,
 * while a broken record costs the whole designation. The last test checks the bytes of the query
 * itself.
 */
#include <gtest/gtest.h>

#include "dns/designated_resolver.hpp"
#include "dns/dns_reply_builder.hpp"

namespace pulsebay {
namespace {

using namespace testing_dns;
namespace DR = DesignatedResolver;
using List = std::vector<std::string>;

const Bytes owner = name("_dns.resolver.arpa");
const std::vector<std::uint8_t> server4{192, 0, 2, 53};

// Type 64 is SVCB, and svcb() fills in priority 1, which makes this a service record and not an
// alias (priority 0).
Bytes designation(const std::string& target, const std::vector<Bytes>& params) {
  return record(owner, 64, svcb(name(target), params));
}

TEST(DesignatedResolverParse, ReadsTargetAlpnPortAndAddresses) {
  Reply reply;
  // The mixed case and the trailing dot must both be gone from the target found: "DoT.Example." is
  // expected as "dot.example".
  reply.answers = {designation("DoT.Example.", {alpn({"dot", "doq"}), port(8853), ipv4Hint({server4, {198, 51, 100, 7}})})};
  Bytes aaaa(16, 0);
  aaaa[0] = 0x20, aaaa[1] = 0x01, aaaa[2] = 0x0d, aaaa[3] = 0xb8, aaaa[15] = 0x35;
  // Only address records whose owner equals the target, letter case aside, may add to the hints;
  // other.example must leave no trace. The expected addresses are the hints first, then the
  // additionals in message order.
  reply.additionals = {record(name("dot.example"), 28, aaaa), record(name("other.example"), 1, {203, 0, 113, 1}),
                       record(name("DOT.example"), 1, {203, 0, 113, 2})};
  const auto found = DR::designations(reply.bytes());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (DR::Designation{"dot.example", {"dot", "doq"}, 8853,
                                       {"192.0.2.53", "198.51.100.7", "2001:db8::35", "203.0.113.2"}}));
}

TEST(DesignatedResolverParse, MalformedParametersAndRecords) {
  struct Row {
    const char* name;
    Bytes reply;
    std::vector<DR::Designation> expected;
  };
  const auto one = [](std::vector<Bytes> answers, std::vector<Bytes> additionals = {}) {
    Reply reply;
    reply.answers = std::move(answers);
    reply.additionals = std::move(additionals);
    return reply.bytes();
  };
  // An SVCB record whose target is a pointer to the owner name of the answer before it.
  const Bytes compressed = [] {
    Reply reply;
    // The first answer starts with its owner name, so the pointer lands on dot.example: 12 header
    // bytes, 20 of question name and 4 of type and class give offset 36, encoded C0 24. That A
    // record also supplies the address expected for the target.
    reply.answers = {record(name("dot.example"), 1, {192, 0, 2, 53}),
                     record(owner, 64, svcb(pointer(static_cast<std::uint16_t>(firstAnswerOffset())), {alpn({"dot"})}))};
    return reply.bytes();
  }();
  // A record that ends in the middle of its target's compression pointer.
  const Bytes straddling = [] {
    Reply reply;
    Bytes data{0, 1, 0xC0};
    Bytes rr = record(owner, 64, data);
    // RDLENGTH stays 3, so this byte lies outside the record. With it the pointer would read C0
    // 0C, offset 12, which is the question's name; a reader that ignored the record's end would
    // return a plausible target.
    rr.push_back(0x0C);
    reply.answers = {designation("first.example", {alpn({"h2"})}), rr};
    return reply.bytes();
  }();
  // RDLENGTH that passes the end of the message: the walk stops, earlier designations stay.
  const Bytes overlong = [] {
    Reply reply;
    Bytes rr = record(owner, 64, svcb(name("late.example"), {alpn({"dot"})}));
    // Past the owner come type (2), class (2) and TTL (4), so offset 8 is the high byte of
    // RDLENGTH; 0x7F there claims at least 32512 bytes.
    rr[owner.size() + 8] = 0x7F;
    reply.answers = {designation("first.example", {alpn({"h2"})}), rr};
    return reply.bytes();
  }();

  const Row rows[] = {
      {"port of 3 bytes is ignored", one({designation("a.example", {param(3, {0, 1, 2}), alpn({"dot"})})}),
       {{"a.example", {"dot"}, std::nullopt, {}}}},
      {"later port replaces earlier", one({designation("a.example", {port(1), port(2)})}),
       {{"a.example", {}, 2, {}}}},
      {"ipv4hint of 6 bytes is ignored", one({designation("a.example", {param(4, {192, 0, 2, 53, 1, 2})})}),
       {{"a.example", {}, std::nullopt, {}}}},
      {"ipv6hint in 16-byte pieces", one({designation("a.example", {param(6, Bytes(32, 0))})}),
       {{"a.example", {}, std::nullopt, {"::", "::"}}}},
      {"alpn string overruns its parameter", one({designation("a.example", {param(1, {3, 'd', 'o'})})}), {}},
      {"parameter value passes the record", one({record(owner, 64, [] {
                                                   Bytes data = svcb(name("a.example"), {});
                                                   // Key 1 with a declared length of 9, but a single
                                                   // byte follows.
                                                   put16(data, 1);
                                                   put16(data, 9);
                                                   data.push_back('x');
                                                   return data;
                                                 }())}),
       {}},
      {"parameter header cut short", one({record(owner, 64, [] {
                                            Bytes data = svcb(name("a.example"), {alpn({"dot"})});
                                            data.push_back(0);
                                            data.push_back(1);
                                            data.push_back(0);
                                            return data;
                                          }())}),
       {}},
      {"priority cut short", one({record(owner, 64, Bytes{0})}), {}},
      {"unknown and mandatory keys are skipped", one({designation("a.example", {param(0, {0, 1}), param(7, {'/'}), alpn({"h2"})})}),
       {{"a.example", {"h2"}, std::nullopt, {}}}},
      {"invalid UTF-8 in alpn is replaced", one({designation("a.example", {param(1, {2, 0xFF, 'x'})})}),
       {{"a.example", {"\xEF\xBF\xBDx"}, std::nullopt, {}}}},
      {"SVCB outside the answer section is ignored", one({}, {designation("a.example", {alpn({"dot"})})}), {}},
      {"compressed target", compressed, {{"dot.example", {"dot"}, std::nullopt, {"192.0.2.53"}}}},
      {"pointer straddling the record end", straddling, {{"first.example", {"h2"}, std::nullopt, {}}}},
      {"RDLENGTH past the message", overlong, {{"first.example", {"h2"}, std::nullopt, {}}}},
      {"fewer than 12 bytes", Bytes{0x12, 0x34, 0x81}, {}},
  };
  for (const auto& row : rows) EXPECT_EQ(DR::designations(row.reply), row.expected) << row.name;
}

TEST(DesignatedResolverChoose, Table) {
  struct Row {
    const char* name;
    std::string server;
    Reply reply;
    std::optional<DR::Endpoint> expected;
  };
  const auto reply = [](std::vector<Bytes> answers, std::vector<Bytes> additionals = {},
                        std::uint16_t flags = 0x8180) {
    Reply r;
    // The rows that pass flags change one thing from 0x8180: 0x8380 adds TC, 0x8183 sets rcode 3,
    // 0x0180 clears QR.
    r.flags = flags;
    r.answers = std::move(answers);
    r.additionals = std::move(additionals);
    return r;
  };
  const Bytes h2 = designation("doh.example", {alpn({"h2"}), ipv4Hint({server4})});
  const Bytes dot = designation("dot.example", {alpn({"dot"}), ipv4Hint({server4})});
  // A dot offer wins over an earlier h2. The port is the record's own, or else 853 for dot and 443
  // for h2. The matching address may also come from an additional A record, if that carries the
  // target's name.
  const Row rows[] = {
      {"h2 then dot: dot on 853", "192.0.2.53", reply({h2, dot}), DR::Endpoint{"dot.example", 853}},
      {"h2 alone: 443", "192.0.2.53", reply({h2}), DR::Endpoint{"doh.example", 443}},
      {"h2 with its port", "192.0.2.53",
       reply({designation("doh.example", {alpn({"h2"}), port(8443), ipv4Hint({server4})})}),
       DR::Endpoint{"doh.example", 8443}},
      {"dot with its port", "192.0.2.53",
       reply({designation("dot.example", {alpn({"h3", "dot"}), port(8853), ipv4Hint({server4})})}),
       DR::Endpoint{"dot.example", 8853}},
      {"TC set", "192.0.2.53", reply({dot}, {}, 0x8380), std::nullopt},
      {"rcode 3", "192.0.2.53", reply({dot}, {}, 0x8183), std::nullopt},
      {"not a reply", "192.0.2.53", reply({dot}, {}, 0x0180), std::nullopt},
      {"hint for another address", "192.0.2.54", reply({dot}), std::nullopt},
      {"hint miss rescued by an additional A record", "192.0.2.54",
       reply({dot}, {record(name("dot.example"), 1, {192, 0, 2, 54})}), DR::Endpoint{"dot.example", 853}},
      {"A record for another name does not rescue", "192.0.2.54",
       reply({dot}, {record(name("doh.example"), 1, {192, 0, 2, 54})}), std::nullopt},
      {"no ALPN is never chosen", "192.0.2.53", reply({designation("dot.example", {ipv4Hint({server4})})}),
       std::nullopt},
      {"empty target is ignored", "192.0.2.53", reply({designation(".", {alpn({"dot"}), ipv4Hint({server4})})}),
       std::nullopt},
      {"server with a scope never designates", "fe80::1%lo",
       reply({designation("dot.example", {alpn({"dot"}), param(6, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})})}),
       std::nullopt},
      {"IPv6 server compared canonically", "2001:DB8:0::1",
       reply({designation("dot.example",
                          {alpn({"dot"}), param(6, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})})}),
       DR::Endpoint{"dot.example", 853}},
      {"server text that is no address", "dns.example", reply({dot}), std::nullopt},
  };
  for (const auto& row : rows) {
    const Bytes bytes = row.reply.bytes();
    EXPECT_EQ(DR::choose(row.server, bytes), row.expected) << row.name;
    // offersEncryption() must say yes exactly when choose() finds an endpoint, so each row checks
    // both on the same bytes.
    EXPECT_EQ(DR::offersEncryption(row.server, bytes), row.expected.has_value()) << row.name;
  }
}

TEST(DesignatedResolverParse, AlpnValuesOncePerValueInFirstOrder) {
  Reply reply;
  reply.answers = {designation("a.example", {alpn({"h2", "dot"})}), designation("b.example", {alpn({"dot", "h3", "h2"})})};
  // The second record adds only h3, as dot and h2 were already seen in the first.
  EXPECT_EQ(DR::alpnValues(reply.bytes()), (List{"h2", "dot", "h3"}));
}

TEST(DesignatedResolverParse, QueryUsesTheDiscoveryNameTypeAndPayloadSize) {
  const Bytes packet = DNSPacket::query(7, DR::discoveryName, DR::svcbType, DR::ednsPayloadSize);
  Bytes question = name("_dns.resolver.arpa");
  put16(question, 64);
  put16(question, 1);
  // Strictly greater, because the OPT record has to follow the question; it also keeps the ranges
  // and indexes below inside the packet.
  ASSERT_GT(packet.size(), 12 + question.size());
  EXPECT_EQ(Bytes(packet.begin() + 12, packet.begin() + 12 + static_cast<long>(question.size())), question);
  // An OPT record without options is the last 11 bytes: root name 1, type 2, class 2, TTL 4,
  // RDLENGTH 2. Counting back from the end, its class sits at 8 and 7, and 0x04D0 is 1232.
  EXPECT_EQ(packet[packet.size() - 8], 0x04);  // the OPT record's CLASS: 1232
  EXPECT_EQ(packet[packet.size() - 7], 0xD0);
}

}  // namespace
}  // namespace pulsebay
