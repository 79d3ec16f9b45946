/*
 * Checks how system log text becomes marks that can be set beside a trace. JournalLines::fromJSON
 * turns journal entries, one JSON object per line, into lines of a local timestamp, a space and
 * the message, and SystemLog::parse reads such lines back and keeps those holding a known
 * fragment. Both take a time zone and must be given the same one, or the moments shift by the
 * difference. Lines and entries that can't be read are skipped without an error.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "model/date_codec.hpp"
#include "trace/journal_lines.hpp"
#include "trace/system_log.hpp"
#include "trace/time_zone.hpp"

namespace pulsebay {
namespace {

using namespace std::chrono_literals;
using K = SystemMark::Kind;

// The text must be a valid timestamp, as the parse result is dereferenced without a check.
Date utcDate(const char* text) { return *DateCodec::parse(text); }

TEST(SystemLog, FragmentTable) {
  struct Case {
    const char* line;
    // Absent when the line must yield no mark, be it for want of a fragment or for a bad
    // timestamp.
    std::optional<K> kind;
  } cases[] = {
      {"2025-03-01 12:00:05.250 wpa_supplicant: wlp2s0: CTRL-EVENT-DISCONNECTED bssid=aa:bb reason=3",
       K::wifiLinkDown},
      {"2025-03-01 12:00:05.250 wpa_supplicant: wlp2s0: SME: Trying to authenticate with 11:22 for new auth to 11:22",
       K::wifiRoamed},
      {"2025-03-01 12:00:05.250 NetworkManager: dhcp4 (wlp2s0): state changed new lease, address=198.51.100.7",
       K::ipv4RouterAssigned},
      {"2025-03-01 12:00:05.250 systemd-networkd: wlp2s0: DHCPv4 address 198.51.100.7/24, gateway 198.51.100.1",
       K::ipv4RouterAssigned},
      {"2025-03-01 12:00:05.250 systemd-networkd: wlp2s0: DHCP lease lost", K::addressRemoved},
      {"2025-03-01 12:00:05.250 NetworkManager: dhcp4 (wlp2s0): state changed no lease", K::addressRemoved},
      {"2025-03-01 12:00:05.250 systemd-resolved: Using degraded feature set UDP instead of UDP+EDNS0 for DNS server 198.51.100.1.",
       K::dnsFailureSymptom},
      // The first fragment of the table decides when a line holds two.
      {"2025-03-01 12:00:05.250 x: DHCP lease lost after CTRL-EVENT-DISCONNECTED", K::wifiLinkDown},
      {"2025-03-01 12:00:05.250 x: DHCPv4 address gone, DHCP lease lost", K::ipv4RouterAssigned},
      // Matched case-sensitively, as plain text.
      {"2025-03-01 12:00:05.250 x: ctrl-event-disconnected", std::nullopt},
      {"2025-03-01 12:00:05.250 x: CTRL-EVENT-CONNECTED", std::nullopt},
      {"2025-03-01 12:00:05.250 x: nothing of interest", std::nullopt},
      // Not a timestamp in the expected form, whatever fragment follows.
      {"2025-03-01T12:00:05.250 x: CTRL-EVENT-DISCONNECTED", std::nullopt},
      {"2025-03-01 12:00:05 x: CTRL-EVENT-DISCONNECTED", std::nullopt},
      {"2025-02-30 12:00:05.250 x: CTRL-EVENT-DISCONNECTED", std::nullopt},
      {"2025-03-01 24:00:05.250 x: CTRL-EVENT-DISCONNECTED", std::nullopt},
      {"Mar 01 12:00:05 host wpa_supplicant: CTRL-EVENT-DISCONNECTED", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto marks = SystemLog::parse({c.line}, TimeZone::utc());
    // The loop has to move on here, since there is no first mark to look at.
    if (!c.kind) {
      EXPECT_TRUE(marks.empty()) << c.line;
      continue;
    }
    ASSERT_EQ(marks.size(), 1u) << c.line;
    EXPECT_EQ(marks[0].kind, *c.kind) << c.line;
    EXPECT_EQ(marks[0].time, utcDate("2025-03-01T12:00:05.250Z")) << c.line;
    // The timestamp takes 23 characters and the separator one, so the text starts at index 24 and
    // keeps the process name.
    EXPECT_EQ(marks[0].text, std::string(c.line).substr(24)) << c.line;
  }
}

TEST(SystemLog, LineLengthAndSeparator) {
  // A valid timestamp alone, or with nothing after the separator, is too short to carry a fragment.
  EXPECT_TRUE(SystemLog::parse({"2025-03-01 12:00:05.250"}, TimeZone::utc()).empty());
  // Lines shorter than a timestamp are passed over, and so is an empty list.
  EXPECT_TRUE(SystemLog::parse({"", "short"}, TimeZone::utc()).empty());
  EXPECT_TRUE(SystemLog::parse({}, TimeZone::utc()).empty());

  // Six fraction digits: read to the millisecond, the fourth digit is the separator.
  const auto marks = SystemLog::parse({"2025-03-01 12:00:05.250999 DHCP lease lost"}, TimeZone::utc());
  ASSERT_EQ(marks.size(), 1u);
  // The fraction is cut, not rounded: .250999 gives .250 and not .251.
  EXPECT_EQ(marks[0].time, utcDate("2025-03-01T12:00:05.250Z"));
  // Index 23 holds the first 9, which goes as the separator whatever character it is, and the two
  // digits after it stay in the text.
  EXPECT_EQ(marks[0].text, "99 DHCP lease lost");

  // A separator wider than one byte is dropped whole, keeping the text valid UTF-8.
  const auto wide = SystemLog::parse({"2025-03-01 12:00:05.250\u00B7DHCP lease lost"}, TimeZone::utc());
  ASSERT_EQ(wide.size(), 1u);
  // U+00B7 takes two bytes in UTF-8. Dropping one would leave a lone continuation byte at the
  // start of the text.
  EXPECT_EQ(wide[0].text, "DHCP lease lost");
}

// The line carries no zone of its own, so the caller's decides the moment. 12:00:05 on a clock one
// hour ahead of UTC is 11:00:05 UTC, hence the earlier result for the eastern zone.
TEST(SystemLog, TimesAreReadInTheGivenZone) {
  const std::vector<std::string> lines{"2025-03-01 12:00:05.250 x: CTRL-EVENT-DISCONNECTED"};
  const auto east = SystemLog::parse(lines, TimeZone::fixed(60min));
  const auto utc = SystemLog::parse(lines, TimeZone::utc());
  ASSERT_EQ(east.size(), 1u);
  ASSERT_EQ(utc.size(), 1u);
  EXPECT_EQ(utc[0].time - east[0].time, 1h);
  EXPECT_EQ(east[0].time, utcDate("2025-03-01T11:00:05.250Z"));
}

// Marks are not sorted by time: the one at 12:00:09 stays before the one at 12:00:01, and the
// unreadable line between them leaves no gap.
TEST(SystemLog, MarksKeepLineOrder) {
  const auto marks = SystemLog::parse(
      {
          "2025-03-01 12:00:09.000 x: DHCP lease lost",
          "not a log line",
          "2025-03-01 12:00:01.000 x: CTRL-EVENT-DISCONNECTED",
      },
      TimeZone::utc());
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].kind, K::addressRemoved);
  EXPECT_EQ(marks[1].kind, K::wifiLinkDown);
}

// Raw values are matched with case, and an unknown one gives nullopt. The summaries contain
// U+2011, the non-breaking hyphen, so a plain hyphen typed in its place would make the comparison
// fail.
TEST(SystemLog, KindsAndSummaries) {
  EXPECT_EQ(rawValue(K::dnsFailureSymptom), "dnsFailureSymptom");
  EXPECT_EQ(fromRawValue<K>("wifiRoamed"), K::wifiRoamed);
  EXPECT_EQ(fromRawValue<K>("WifiRoamed"), std::nullopt);
  EXPECT_EQ(summary(K::wifiLinkDown), "System: the Wi\u2011Fi link went down");
  EXPECT_EQ(summary(K::wifiRoamed), "System: Wi\u2011Fi roamed to another access point");
  EXPECT_EQ(summary(K::ipv6RouterLost),
            "System: the IPv6 router stopped advertising itself (router lifetime became zero)");
  EXPECT_EQ(summary(K::ipv4RouterAssigned), "System: the IPv4 address and router were applied again");
  EXPECT_EQ(summary(K::addressRemoved), "System: the IP address was removed");
  EXPECT_EQ(summary(K::dnsFailureSymptom), "System: detected DNS failures on the Wi\u2011Fi interface");
}

// Lines read as the journal shows them: "identifier[pid]: message", the command name standing in
// for a missing identifier, the pid the kernel recorded before the one the sender claimed.
TEST(JournalLines, IdentifierAndProcessAsTheLogShowsThem) {
  struct Case {
    const char* what;
    // JSON members without braces or outer commas, placed between the timestamp and the message.
    // They can't be empty, or two commas would meet and the entry would no longer be JSON.
    std::string fields;
    // What follows the timestamp and its space. A pid without any name is left out, so that row is
    // the bare message.
    std::string line;
  } cases[] = {
      {"identifier and pid", R"("SYSLOG_IDENTIFIER":"NetworkManager","_PID":"812","_COMM":"NetworkManager")",
       "NetworkManager[812]: m"},
      {"command name without identifier", R"("_COMM":"wpa_supplicant","_PID":"640")", "wpa_supplicant[640]: m"},
      {"empty identifier", R"("SYSLOG_IDENTIFIER":"","_COMM":"dhclient","_PID":"9")", "dhclient[9]: m"},
      {"identifier wins over the command", R"("SYSLOG_IDENTIFIER":"resolved","_COMM":"systemd-resolve")", "resolved: m"},
      {"claimed pid only", R"("SYSLOG_IDENTIFIER":"dhcpcd","SYSLOG_PID":"77")", "dhcpcd[77]: m"},
      {"recorded pid first", R"("SYSLOG_IDENTIFIER":"dhcpcd","SYSLOG_PID":"77","_PID":"78")", "dhcpcd[78]: m"},
      {"kernel", R"("SYSLOG_IDENTIFIER":"kernel","_TRANSPORT":"kernel")", "kernel: m"},
      {"pid without a name", R"("_PID":"5")", "m"},
  };
  for (const auto& c : cases) {
    const std::string entry = R"({"__REALTIME_TIMESTAMP":"1740830405250000",)" + c.fields + R"(,"MESSAGE":"m"})";
    const auto lines = JournalLines::fromJSON(entry, TimeZone::utc());
    // Stops the test before the index below if the entry was skipped.
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_EQ(lines[0], "2025-03-01 12:00:05.250 " + c.line) << c.what;
  }
}

TEST(JournalLines, EntriesBecomeTimestampedLines) {
  // 1740830405250123 µs = 2025-03-01T12:00:05.250123Z
  const std::string output =
      R"({"__REALTIME_TIMESTAMP":"1740830405250123","SYSLOG_IDENTIFIER":"wpa_supplicant","MESSAGE":"wlp2s0: CTRL-EVENT-DISCONNECTED bssid=aa:bb"})"
      "\n"
      R"({"__REALTIME_TIMESTAMP":"1740830406000000","_TRANSPORT":"kernel","MESSAGE":[68,72,67,80,32,108,101,97,115,101,32,108,111,115,116,255]})"
      "\n"
      "\n"
      R"({"__REALTIME_TIMESTAMP":"1740830407000000","MESSAGE":null})"
      "\n"
      R"({"__REALTIME_TIMESTAMP":"17408x","MESSAGE":"CTRL-EVENT-DISCONNECTED"})"
      "\n"
      R"({"MESSAGE":"CTRL-EVENT-DISCONNECTED"})"
      "\n"
      R"(not json)"
      "\n"
      R"({"__REALTIME_TIMESTAMP":"1740830408000000","SYSLOG_IDENTIFIER":"systemd-resolved","MESSAGE":"Using degraded feature set UDP"})";
  const auto lines = JournalLines::fromJSON(output, TimeZone::fixed(60min));
  // Skipped are the blank line, the null message, the timestamp that isn't a number, the missing
  // timestamp and the text that isn't JSON. Each leaves the entries after it unharmed.
  ASSERT_EQ(lines.size(), 3u);
  // 12:00:05.250123 UTC is shown one hour ahead and cut to the millisecond.
  EXPECT_EQ(lines[0], "2025-03-01 13:00:05.250 wpa_supplicant: wlp2s0: CTRL-EVENT-DISCONNECTED bssid=aa:bb");
  // A message given as an array of bytes is turned into text. The last byte, 255, can't occur in
  // UTF-8 and becomes U+FFFD. With neither identifier nor command name there is no prefix, and the
  // kernel transport doesn't supply one.
  EXPECT_EQ(lines[1], "2025-03-01 13:00:06.000 DHCP lease lost\uFFFD");
  EXPECT_EQ(lines[2], "2025-03-01 13:00:08.000 systemd-resolved: Using degraded feature set UDP");

  // Read back in the same zone, the lines give the entries' own moments.
  const auto marks = SystemLog::parse(lines, TimeZone::fixed(60min));
  ASSERT_EQ(marks.size(), 3u);
  // The moment is back in UTC, less the 123 µs that the line doesn't carry.
  EXPECT_EQ(marks[0].time, utcDate("2025-03-01T12:00:05.250Z"));
  // The replacement character behind the fragment doesn't keep it from matching.
  EXPECT_EQ(marks[1].kind, K::addressRemoved);
  EXPECT_EQ(marks[2].kind, K::dnsFailureSymptom);
}

// The chosen moment is half an hour before midnight UTC and a millisecond before the next second,
// so a wrong carry of the day or a rounded second would show.
TEST(TimeZone, ClockTextAndLocalTimestamps) {
  const Date date = utcDate("2025-03-01T23:30:05.999Z");
  EXPECT_EQ(clockText(date, TimeZone::utc()), "23:30:05");
  // One hour ahead it is already the next day, which the clock text doesn't tell but the log
  // timestamp does.
  EXPECT_EQ(clockText(date, TimeZone::fixed(60min)), "00:30:05");
  // Offsets may be negative and need not be whole hours: 23:30 less 90 minutes is 22:00.
  EXPECT_EQ(clockText(date, TimeZone::fixed(-90min)), "22:00:05");
  EXPECT_EQ(logTimestampText(date, TimeZone::fixed(60min)), "2025-03-02 00:30:05.999");
  EXPECT_EQ(parseLogTimestamp("2025-03-02 00:30:05.999", TimeZone::fixed(60min)), date);
  // Well formed, but the year lies before what a date can hold, so the result is absent and not a
  // wrapped value.
  EXPECT_EQ(parseLogTimestamp("1200-03-02 00:30:05.999", TimeZone::utc()), std::nullopt);
  // The system's own zone reads back what it writes.
  const auto local = logTimestampText(date, TimeZone::current());
  // The zone depends on the machine, so the text itself can't be compared, just the round trip. It
  // is exact because the date has no digits below the millisecond.
  EXPECT_EQ(parseLogTimestamp(local, TimeZone::current()), date);
}

}  // namespace
}  // namespace pulsebay
