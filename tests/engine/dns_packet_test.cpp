/*
 * Checks the DNS wire format code against bytes written out by hand: building queries, matching a
 * reply's question, reading headers, names and A records, and parsing server addresses. header()
 * and reply() assemble messages, which the tests then alter or cut short. Input that can't be read
 * must give nullopt, or false from matchesQuestion. The Cursor tests also check where the position
 * rests afterwards, because the next read starts there.
 */
#include "engine/dns_packet.hpp"

#include <gtest/gtest.h>
#include <net/if.h>

#include <string>

#include "engine/dns_server_address.hpp"

namespace pulsebay {
namespace {

using DNSPacket::Cursor;

// Lays out the twelve header bytes with the high byte of each number first, so 0xBEEF becomes
// 0xBE, 0xEF. The four counts are questions, answers, authority records and additional records.
Bytes header(std::uint16_t id, std::uint8_t flags0, std::uint8_t flags1, std::uint16_t qd, std::uint16_t an,
             std::uint16_t ns = 0, std::uint16_t ar = 0) {
  auto hi = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
  auto lo = [](std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
  return {hi(id), lo(id), flags0, flags1, hi(qd), lo(qd), hi(an), lo(an), hi(ns), lo(ns), hi(ar), lo(ar)};
}

void append(Bytes& to, std::initializer_list<std::uint8_t> bytes) { to.insert(to.end(), bytes); }

TEST(DNSPacketQuery, BuildsTheQuestionByteForByte) {
  // After the header, 1 'a' 1 'b' 0 is the name, followed by type 1 (A) and class 1 (IN) in two
  // bytes each. The flag byte 0x01 asks for recursion.
  const Bytes expected{0x12, 0x34, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                       0x01, 'a',  0x01, 'b',  0x00, 0x00, 0x01, 0x00, 0x01};
  EXPECT_EQ(DNSPacket::query(0x1234, "a.b", 1), expected);
  EXPECT_EQ(expected.size(), 21u);  // 12 + 5 + 4
}

TEST(DNSPacketQuery, AddsAnOptRecordWhenAPayloadSizeIsGiven) {
  const Bytes query = DNSPacket::query(0x1234, "a.b", 1, 1232);
  // The 21 bytes of the plain query plus an OPT record of 11.
  ASSERT_EQ(query.size(), 32u);
  EXPECT_EQ(query[10], 0x00);
  EXPECT_EQ(query[11], 0x01);  // ARCOUNT 1
  const Bytes opt(query.end() - 11, query.end());
  // Root name, type 41 (0x29), then the payload size where other records hold their class: 0x04D0
  // is 1232. The remaining TTL and data length are zero.
  EXPECT_EQ(opt, (Bytes{0x00, 0x00, 0x29, 0x04, 0xD0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST(DNSPacketQuery, DropsEmptyLabelsAndCutsLongOnesTo63Bytes) {
  EXPECT_EQ(DNSPacket::query(7, "a.b.", 1), DNSPacket::query(7, "a.b", 1));
  EXPECT_EQ(DNSPacket::query(7, ".a..b", 1), DNSPacket::query(7, "a.b", 1));
  // An empty name leaves just the root's zero byte, followed by type 64 (0x0040) and class 1.
  const Bytes root = DNSPacket::query(7, "", 64);
  EXPECT_EQ(Bytes(root.begin() + 12, root.end()), (Bytes{0x00, 0x00, 0x40, 0x00, 0x01}));

  const Bytes longLabel = DNSPacket::query(7, std::string(70, 'x') + ".com", 1);
  EXPECT_EQ(longLabel[12], 63);
  EXPECT_EQ(longLabel[12 + 1 + 63], 3);  // the next label follows the cut one
  EXPECT_EQ(longLabel.size(), 12u + 1 + 63 + 1 + 3 + 1 + 4);
}

TEST(DNSPacketQuestion, MatchesARepliedQuestionIgnoringLetterCaseOnly) {
  const Bytes query = DNSPacket::query(9, "Www.Example.com", 1);
  Bytes reply = query;
  // Adding the top bit to 0x01 marks the message as a reply; the question stays as it was sent.
  reply[2] = 0x81;
  EXPECT_TRUE(DNSPacket::matchesQuestion(query, reply));

  Bytes upper = reply;
  // Stops before the last four bytes, which are type and class. The length bytes 3, 7 and 3 lie
  // below 'a', so the loop changes letters alone.
  for (std::size_t i = 12; i < upper.size() - 4; ++i) {
    if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<std::uint8_t>(upper[i] - 32);
  }
  EXPECT_TRUE(DNSPacket::matchesQuestion(query, upper));

  Bytes otherName = reply;
  // Offset 12 holds the first label's length, so 13 is its first letter.
  otherName[13] = 'v';
  EXPECT_FALSE(DNSPacket::matchesQuestion(query, otherName));

  Bytes otherType = reply;
  // The message ends with two bytes of type and two of class, so this is the low byte of the type:
  // A becomes AAAA (28).
  otherType[otherType.size() - 3] = 28;
  EXPECT_FALSE(DNSPacket::matchesQuestion(query, otherType));

  const Bytes shortReply(reply.begin(), reply.end() - 1);
  EXPECT_FALSE(DNSPacket::matchesQuestion(query, shortReply));
  // questionEnd gives the offset just past the question. Nothing follows it in a plain query, so
  // that is the whole size, and with one byte missing there is no end to give.
  EXPECT_EQ(DNSPacket::questionEnd(query), query.size());
  EXPECT_EQ(DNSPacket::questionEnd(Bytes(query.begin(), query.end() - 1)), std::nullopt);
}

TEST(DNSPacketHeader, NeedsTwelveBytesAndTheReplyBit) {
  // The top bit of 0x81 marks a reply, and the low four bits of 0x83 are the response code 3. The
  // next check differs in that top bit, which 0x01 lacks.
  EXPECT_EQ(DNSPacket::header(header(0xBEEF, 0x81, 0x83, 1, 0)), (DNSPacket::Header{0xBEEF, 3}));
  EXPECT_EQ(DNSPacket::header(header(0xBEEF, 0x01, 0x00, 1, 0)), std::nullopt);
  // The reply bit is set in these bytes, so it is the length that makes them fail.
  const Bytes eleven(11, 0x80);
  EXPECT_EQ(DNSPacket::header(eleven), std::nullopt);
}

TEST(DNSPacketCursor, ReadsNumbersAndCountsWithinTheEnd) {
  const Bytes message = header(1, 0x81, 0x80, 1, 2, 3, 4);
  Cursor cursor = Cursor::over(message);
  EXPECT_EQ(cursor.readCounts(), (DNSPacket::Counts{1, 2, 3, 4}));
  EXPECT_EQ(cursor.position, 12u);

  // With the end at 11 the last count is one byte short. The failed read must leave the position
  // at 0, not partway through the counts.
  Cursor shortCursor{message, 0, 11};
  EXPECT_EQ(shortCursor.readCounts(), std::nullopt);
  EXPECT_EQ(shortCursor.position, 0u);

  // Offset 9 is the low byte of the authority count (3) and offset 10 the high byte of the
  // additional count (0), so the read gives 0x0300. The single byte left at 11 is too little for
  // another number.
  Cursor numbers{message, 9, 12};
  EXPECT_EQ(numbers.readUInt16(), 0x0300);
  EXPECT_EQ(numbers.readUInt16(), std::nullopt);
  EXPECT_EQ(numbers.position, 11u);
}

struct NameCase {
  const char* what;
  Bytes message;
  std::size_t start;
  std::optional<std::string> name;
  std::size_t positionAfter;  // checked only when a name is read
};

class ReadName : public testing::TestWithParam<NameCase> {};

TEST_P(ReadName, ReadsOrRefuses) {
  const NameCase& c = GetParam();
  Cursor cursor{c.message, c.start, c.message.size()};
  EXPECT_EQ(cursor.readName(), c.name) << c.what;
  if (c.name) {
    EXPECT_EQ(cursor.position, c.positionAfter) << c.what;
  }
}

// Two set top bits mark a pointer, and the other 14 bits are an offset. In "pointer chain" the
// read starts at 5, takes "c", jumps to 3, finds another pointer there and takes "a" at 0. The
// position ends at 9, after the first pointer, where the next field would begin. Lengths 64 and
// 191 have just one of the two top bits set, so they are neither label nor pointer. Loops must end
// in a refusal.
INSTANTIATE_TEST_SUITE_P(
    DNSPacket, ReadName,
    testing::Values(
        NameCase{"plain labels, lowercased", {3, 'W', 'w', 'W', 2, 'I', 'o', 0, 0xFF}, 0, "www.io", 8},
        NameCase{"root name", {0, 0xAA}, 0, "", 1},
        // "b" then a pointer to "a" at offset 0: the position ends past the first pointer.
        NameCase{"compressed suffix", {1, 'a', 0, 1, 'b', 0xC0, 0x00, 0x99}, 3, "b.a", 7},
        NameCase{"pointer chain", {1, 'a', 0, 0xC0, 0x00, 1, 'c', 0xC0, 0x03}, 5, "c.a", 9},
        NameCase{"pointer to itself loops", {0xC0, 0x00}, 0, std::nullopt, 0},
        NameCase{"two pointers loop", {0xC0, 0x02, 0xC0, 0x00}, 0, std::nullopt, 0},
        NameCase{"pointer past the message", {0xC0, 0x09}, 0, std::nullopt, 0},
        NameCase{"pointer cut in half", {1, 'a', 0xC0}, 0, std::nullopt, 0},
        NameCase{"label length 64", {64, 'a', 0}, 0, std::nullopt, 0},
        NameCase{"label length 191", {191, 'a', 0}, 0, std::nullopt, 0},
        NameCase{"label passes the end", {5, 'a', 'b', 0}, 0, std::nullopt, 0},
        NameCase{"no terminating zero", {1, 'a', 1, 'b'}, 0, std::nullopt, 0},
        NameCase{"invalid UTF-8 replaced", {2, 'A', 0xFF, 0}, 0, "a\xEF\xBF\xBD", 4},
        // Letters beyond ASCII are lowercased too, the same under every locale: "MÜNCHEN", "ΑΘΉΝΑ".
        NameCase{"UTF-8 letters lowercased", {8, 'M', 0xC3, 0x9C, 'N', 'C', 'H', 'E', 'N', 0}, 0, "m\xC3\xBC" "nchen", 10},
        NameCase{"Greek capitals lowercased",
                 {10, 0xCE, 0x91, 0xCE, 0x98, 0xCE, 0x89, 0xCE, 0x9D, 0xCE, 0x91, 0},
                 0,
                 "\xCE\xB1\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1",
                 12}));

TEST(DNSPacketReadName, StopsLabelDataAtTheCursorEndButFollowsPointersAcrossIt) {
  const Bytes message{1, 'a', 0, 2, 'x', 'y', 0, 0xC0, 0x00};
  Cursor bounded{message, 3, 6};
  EXPECT_EQ(bounded.readName(), std::nullopt);  // its zero byte lies at the end
  // The pointer leads out of this cursor's range to the name at offset 0, yet the position moves
  // just past the pointer's own two bytes.
  Cursor pointer{message, 7, 9};
  EXPECT_EQ(pointer.readName(), "a");
  EXPECT_EQ(pointer.position, 9u);
}

// A reply to "a.b" type A with the given answer records (each already encoded).
Bytes reply(std::uint8_t rcode, std::uint16_t answers, std::initializer_list<std::uint8_t> records) {
  // The count is written as given, whatever records follow, so a test can claim more answers than
  // it supplies.
  Bytes message = header(0x4242, 0x81, static_cast<std::uint8_t>(0x80 | rcode), 1, answers);
  // The question's name starts at offset 12, right after the header, so records can refer to it as
  // 0xC0, 12.
  append(message, {1, 'a', 1, 'b', 0, 0, 1, 0, 1});
  append(message, records);
  return message;
}

TEST(DNSPacketAddresses, ListsTheARecordsInOrderAndStepsOverTheRest) {
  // Each record is a name pointer, type, class, a TTL of 60, the data length and the data. The
  // third has type A but 16 bytes of data, so it is stepped over without ending the read.
  const Bytes two = reply(0, 4,
                          {0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 192, 0, 2, 1,          // A
                           0xC0, 12, 0, 28, 0, 1, 0, 0, 0, 60, 0, 16, 0x20, 0x01, 0x0d, 0xb8,
                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,                              // AAAA
                           0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                           11, 12, 13, 14, 15, 16,                                          // A, 16 bytes
                           0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 0, 0, 255});        // A
  EXPECT_EQ(DNSPacket::addresses(two), (DNSPacket::AddressAnswer{0, {"192.0.2.1", "10.0.0.255"}}));
  EXPECT_EQ(DNSPacket::addresses(reply(3, 0, {})), (DNSPacket::AddressAnswer{3, {}}));
}

TEST(DNSPacketAddresses, RefusesMalformedReplies) {
  // The record announces four bytes of data and holds two.
  EXPECT_EQ(DNSPacket::addresses(reply(0, 1, {0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 192, 0})), std::nullopt);
  EXPECT_EQ(DNSPacket::addresses(reply(0, 1, {0xC0, 12, 0, 1, 0, 1})), std::nullopt);
  // Two answers are claimed and one is present. The readable address isn't returned on its own;
  // the whole reply is refused.
  EXPECT_EQ(DNSPacket::addresses(reply(0, 2, {0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 192, 0, 2, 1})),
            std::nullopt);
  Bytes query = DNSPacket::query(1, "a.b", 1);
  EXPECT_EQ(DNSPacket::addresses(query), std::nullopt);  // QR clear
  Bytes badQuestion = header(1, 0x81, 0x80, 1, 0);
  // The question has its name and type, but the message ends before the class.
  append(badQuestion, {1, 'a', 0, 0, 1});
  EXPECT_EQ(DNSPacket::addresses(badQuestion), std::nullopt);
}

TEST(DNSServerAddressParse, ReadsIPv4AndScopedIPv6) {
  const auto v4 = DNSServerAddress::parse("192.0.2.1");
  ASSERT_TRUE(v4);
  EXPECT_EQ(*v4, (DNSServerAddress{false, 0, {192, 0, 2, 1}}));

  const auto v6 = DNSServerAddress::parse("fe80::1");
  ASSERT_TRUE(v6);
  EXPECT_TRUE(v6->isIPv6);
  EXPECT_EQ(v6->scopeID, 0u);
  EXPECT_EQ(v6->bytes.size(), 16u);
  EXPECT_EQ(v6->bytes[0], 0xFE);

  // Needs a network interface called "lo", the loopback on Linux. Its index differs between
  // machines, so the test looks it up.
  const auto scoped = DNSServerAddress::parse("fe80::1%lo");
  ASSERT_TRUE(scoped);
  EXPECT_EQ(scoped->scopeID, if_nametoindex("lo"));
  EXPECT_EQ(scoped->endpoint(53).address().to_v6().scope_id(), scoped->scopeID);

  // An empty scope reads the same as none, while an unknown interface name makes the parse fail.
  EXPECT_EQ(DNSServerAddress::parse("fe80::1%"), v6);
  EXPECT_EQ(DNSServerAddress::parse("fe80::1%no-such-if0"), std::nullopt);
  EXPECT_EQ(DNSServerAddress::parse("%lo"), std::nullopt);
  EXPECT_EQ(DNSServerAddress::parse("dns.example"), std::nullopt);
  EXPECT_EQ(DNSServerAddress::parse(""), std::nullopt);
  // The whole text must be the address: the system's parsers stop at a NUL byte.
  EXPECT_EQ(DNSServerAddress::parse(std::string_view("192.0.2.1\0junk", 14)), std::nullopt);
  // The explicit lengths keep the NUL in the view: "fe80::1" is 7 bytes, so 8 includes it.
  EXPECT_EQ(DNSServerAddress::parse(std::string_view("fe80::1\0", 8)), std::nullopt);
  EXPECT_EQ(DNSServerAddress::parse(std::string_view("fe80::1%lo\0junk", 15)), std::nullopt);
}

}  // namespace
}  // namespace pulsebay
