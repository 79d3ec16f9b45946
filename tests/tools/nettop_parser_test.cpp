/*
 * Checks how nettop's comma-separated text becomes process and connection rows, from the smallest
 * piece up: the header, single process rows, connection labels, then whole outputs. In a whole
 * output the order of lines matters, since a connection row carries no pid and takes that of the
 * process row above it. The last test closes the circle: it writes rows for hostile process names
 * with NettopWriter and reads them back with NettopParser.
 */
#include <gtest/gtest.h>

#include "tools/nettop_parser.hpp"
#include "tools/nettop_writer.hpp"

namespace pulsebay {
namespace {

// Blank lines before the header and whitespace around it are ignored, but its last comma is
// required, and a header below other text doesn't count.
TEST(NettopParser, HeaderIsTheFirstNonBlankLine) {
  struct Case {
    const char* text;
    bool header;
  } cases[] = {
      {",bytes_in,bytes_out,\n", true},
      {"\n  \t\n\t,bytes_in,bytes_out,  \t\nx.1,2,3,\n", true},
      {"something else\n,bytes_in,bytes_out,\n", false},
      {",bytes_in,bytes_out", false},
      {"", false},
      {" \n\t\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(NettopParser::hasHeader(c.text), c.header) << c.text;
}

// The pid follows the last dot, so "helper.agent.123" is helper.agent with pid 123. A pid may
// carry one plus sign, a byte count none. Numbers too large for their type refuse the row instead
// of wrapping: 18446744073709551615 is the last count taken. A name with nothing left once made
// plain becomes the pid's digits, while one empty from the start is refused.
TEST(NettopParser, ProcessRows) {
  struct Case {
    const char* line;
    std::optional<ProcessBytes> process;
  } cases[] = {
      {"Safari.412,1024,512,", ProcessBytes{"Safari", 412, 1024, 512}},
      {"helper.agent.123,5,6,", ProcessBytes{"helper.agent", 123, 5, 6}},
      {"plus.+77,1,2,", ProcessBytes{"plus", 77, 1, 2}},
      {"extra.9,1,2,more,fields", ProcessBytes{"extra", 9, 1, 2}},
      {"max.1,18446744073709551615,0", ProcessBytes{"max", 1, 18446744073709551615u, 0}},
      {"nodot,1,2,", std::nullopt},
      {".12,1,2,", std::nullopt},
      {"name.abc,1,2,", std::nullopt},
      {"name.,1,2,", std::nullopt},
      {"name.99999999999,1,2,", std::nullopt},
      {"name.+-1,1,2,", std::nullopt},
      {"name.1, 1,2,", std::nullopt},
      {"name.1,1,,", std::nullopt},
      {"name.1,-1,2,", std::nullopt},
      {"name.1,+1,2,", std::nullopt},
      {"name.1,18446744073709551616,2,", std::nullopt},
      {"name.1,1", std::nullopt},
      {",1,2,", std::nullopt},
      // Names are the tool's output, shown in the panel: made plain.
      {"ev\x1b[2Jil\u202e.5,1,2,", ProcessBytes{"ev[2Jil", 5, 1, 2}},
      {"\x17\u200b.6,1,2,", ProcessBytes{"6", 6, 1, 2}},
  };
  for (const auto& c : cases) {
    const auto rows = NettopParser::processRows(c.line);
    // A refused line must give no row at all, not a half-filled one.
    const auto expected = c.process ? std::vector{*c.process} : std::vector<ProcessBytes>{};
    EXPECT_EQ(rows, expected) << c.line;
  }
}

TEST(NettopParser, ConnectionRows) {
  const auto one = [](const char* label) -> std::optional<ConnectionBytes> {
    return NettopParser::connection({label, 7, 8});
  };
  EXPECT_EQ(one("tcp4 192.168.1.2:50000<->17.0.0.1:443"), (ConnectionBytes{"tcp4", "17.0.0.1", 443, 7, 8}));
  // In tcp6 labels the port follows the last dot, as colons belong to the address:
  // "2001:db8::1.443" is port 443.
  EXPECT_EQ(one("tcp6 fe80::1%en0.50000<->2001:db8::1.443"),
            (ConnectionBytes{"tcp6", "2001:db8::1", 443, 7, 8}));
  EXPECT_EQ(one("udp4 *:5353<->*:*"), std::nullopt);
  EXPECT_EQ(one("udp6 *.5353<->*.*"), std::nullopt);
  EXPECT_EQ(one("tcp4 1.2.3.4:1<->*:443"), std::nullopt);
  EXPECT_EQ(one("tcp4 1.2.3.4:1<->:443"), std::nullopt);
  EXPECT_EQ(one("tcp4 1.2.3.4:1<->5.6.7.8:"), std::nullopt);
  EXPECT_EQ(one("tcp4 1.2.3.4:1<->5.6.7.8:https"), std::nullopt);
  // A tcp4 port needs a colon. Split at the last dot, this would pass as host 5.6.7 with port 8.
  EXPECT_EQ(one("tcp4 1.2.3.4:1<->5.6.7.8"), std::nullopt);
  EXPECT_EQ(one("tcp4-1.2.3.4:1<->5.6.7.8:9"), std::nullopt);
  EXPECT_EQ(one("tcp4 1.2.3.4:1->5.6.7.8:9"), std::nullopt);
  EXPECT_EQ(one("tcp4 1.2.3.4:1<->host\x07\u2066.example:9"), (ConnectionBytes{"tcp4", "host.example", 9, 7, 8}));
  // The wildcard is still recognised behind a control character.
  EXPECT_EQ(one("tcp4 1.2.3.4:1<->\x07*:9"), std::nullopt);
}

TEST(NettopParser, ParseNeedsHeaderAndAProcess) {
  EXPECT_EQ(NettopParser::parse(std::nullopt), NettopReading::unavailable());
  EXPECT_EQ(NettopParser::parse(std::string("")), NettopReading::unavailable());
  // The header alone: the tool ran and nothing uses the network, which is no failure.
  EXPECT_EQ(NettopParser::parse(std::string(",bytes_in,bytes_out,\n")), NettopReading{std::vector<ProcessBytes>{}});
  EXPECT_EQ(NettopParser::parse(std::string("\n,bytes_in,bytes_out,\r\n\n")),
            NettopReading{std::vector<ProcessBytes>{}});
  // There are rows but no process among them, which counts as a failed reading, unlike the bare
  // header above.
  EXPECT_EQ(NettopParser::parse(std::string(",bytes_in,bytes_out,\nbad,1,2,\ntcp4 a:1<->b:2,1,2,\n")),
            NettopReading::unavailable());
  EXPECT_EQ(NettopParser::parse(std::string("x.1,2,3,\n")), NettopReading::unavailable());
  // A process with zero counts keeps its row, and connection rows are passed over.
  const auto reading = NettopParser::parse(std::string(
      ",bytes_in,bytes_out,\r\nfirst.1,10,20,\r\ntcp4 a:1<->b:2,1,2,\r\nsecond.2,0,0,\r\n"));
  EXPECT_EQ(reading, (NettopReading{{{{"first", 1, 10, 20}, {"second", 2, 0, 0}}}}));
}

TEST(NettopParser, ConnectionsBelongToTheProcessRowAboveThem) {
  // A bad row clears the current process. If mail stayed current after it, the connection to port
  // 25 would be counted for pid 20.
  const std::string text =
      ",bytes_in,bytes_out,\n"
      "tcp4 10.0.0.2:1<->198.51.100.1:80,1,1,\n"  // before any process row: dropped
      "browser.10,100,200,\n"
      "tcp4 10.0.0.2:2<->198.51.100.2:443,50,60,\n"
      "udp4 *:5353<->*:*,9,9,\n"  // no remote: dropped, browser stays current
      "tcp6 ::1.3<->2001:db8::2.8443,7,8,\n"
      "mail.20,5,5,\n"
      "tcp4 10.0.0.2:4<->203.0.113.9:993,3,4,\n"
      "mail.20, 1,1,\n"  // not a row: no current process
      "tcp4 10.0.0.2:5<->203.0.113.9:25,1,1,\n"
      "bad.pid,1,1,\n"  // a row that is no process: no current process either
      "tcp4 10.0.0.2:6<->203.0.113.9:26,1,1,\n";
  const std::map<std::int32_t, std::vector<ConnectionBytes>> expected{
      {10, {{"tcp4", "198.51.100.2", 443, 50, 60}, {"tcp6", "2001:db8::2", 8443, 7, 8}}},
      {20, {{"tcp4", "203.0.113.9", 993, 3, 4}}},
  };
  EXPECT_EQ(NettopParser::parseConnections(text), expected);
}

// Every name a process can give itself comes back as one row with its own pid, never as more rows.
TEST(NettopWriter, NamesCannotForgeRows) {
  const std::string names[] = {
      "plain",
      "a,1,2,\nb.7,5,5",
      "x\r\ny.8,1,1,",
      "tcp4 a:1<->b:2",
      "<<->>-<->",
      "line\xE2\x80\xA8sep\xC2\x85next\x0B\x0C",
      "broken \xE2\x80",
      "dots.in.name.42",
      ",bytes_in,bytes_out,",
  };
  for (const auto& name : names) {
    std::string out;
    // The header must come first for parse to accept the text, and the connection must follow its
    // process to get pid 4242.
    NettopWriter::appendHeader(out);
    NettopWriter::appendProcess(out, name, 4242, 11, 22);
    NettopWriter::appendConnection(out, "tcp4", "127.0.0.1:5000", "127.0.0.1:6000", 3, 4);
    const auto reading = NettopParser::parse(out);
    // The assertions stop the test before an absent list or a missing pid is accessed below.
    ASSERT_FALSE(reading.isUnavailable()) << name;
    ASSERT_EQ(reading.processes->size(), 1u) << name;
    EXPECT_EQ(reading.processes->front(), (ProcessBytes{NettopWriter::safeName(name), 4242, 11, 22})) << name;
    const auto connections = NettopParser::parseConnections(out);
    ASSERT_EQ(connections.size(), 1u) << name;
    EXPECT_EQ(connections.at(4242), (std::vector<ConnectionBytes>{{"tcp4", "127.0.0.1", 6000, 3, 4}})) << name;
  }
  // Only the dash of "<->" is replaced, which is enough to break the mark that makes a row a
  // connection.
  EXPECT_EQ(NettopWriter::safeName("a,b\nc<->d"), "a_b_c<_>d");
  EXPECT_EQ(NettopWriter::safeName("caf\xC3\xA9"), "caf\xC3\xA9");
}

}  // namespace
}  // namespace pulsebay
