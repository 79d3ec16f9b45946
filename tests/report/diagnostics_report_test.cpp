/*
 * Checks the plain-text diagnostics report, both whole and piece by piece: hop lines, status
 * phrases, the date, and the application and operating system texts. Small helpers build hop
 * health, Wi-Fi details and a full VPN snapshot, and the tests compare the resulting strings
 * exactly, so a change of wording, rounding or separator shows up here. The time zone is
 * process-wide state, so tests that compare a date pin it with a scoped object first. Further
 * tests feed in terminal escapes and hidden direction marks, and scratch files stand in for the
 * system's release files.
 */
#include "report/diagnostics_report.hpp"

#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/public_ip.hpp"
#include "support/scratch_dir.hpp"

namespace pulsebay {
namespace {

using namespace std::chrono_literals;
using test_support::ScratchDir;

// Pins the process's zone for one test (POSIX zone strings, so no zone files are needed).
class ZoneForTest {
 public:
  explicit ZoneForTest(const char* zone) {
    // The value is copied into a string at once, because the pointer from getenv may no longer be
    // valid after the setenv below.
    if (const char* old = ::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Puts the variable back as it was, then has the C library read it again. Without the last
  // tzset, later tests could go on using this test's zone.
  ~ZoneForTest() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // Empty means the variable was not set at all, which is restored by unsetting it and not by
  // setting it to an empty text.
  std::optional<std::string> old_;
};

// 2026-03-14 09:26:53.750 UTC
const Date sampleDate = Date(std::chrono::seconds(1773480413)) + 750ms;

// The timings are optional because a hop may have no measurement yet. Loss is a ratio from 0 to 1,
// so 0.125 stands for 12.5 percent.
HopHealth health(HopStatus status, std::optional<double> currentMs = {}, std::optional<double> baselineMs = {},
                 double loss = 0) {
  HopHealth h;
  h.status = status;
  h.currentMs = currentMs;
  h.baselineMs = baselineMs;
  h.lossRatio = loss;
  return h;
}

// Only signal and rate vary between the tests; the fixed band and channel give the "5 GHz, ch 36"
// seen in the expected lines.
WiFiInfo wifi(int rssi, double txRate) {
  WiFiInfo info;
  info.ssid = "Home";
  info.rssi = rssi;
  info.txRateMbps = txRate;
  info.band = WiFiBand::ghz5;
  info.channel = 36;
  return info;
}

EngineSnapshot vpnSnapshot() {
  EngineSnapshot snapshot;
  snapshot.network.link = LinkState::wifi(wifi(-62, 866.5));
  snapshot.network.primaryInterface = "wg0";
  snapshot.network.linkInterface = "wlp2s0";
  snapshot.network.gateway = "10.8.0.1";
  snapshot.network.localGateway = "192.168.1.1";
  snapshot.network.vpnInterface = "wg0";
  snapshot.network.dnsServers = {"1.1.1.1", "1.0.0.1"};
  snapshot.verdict.headline = "DNS is slow.";
  snapshot.verdict.detail = "Lookups take 180 ms, usually 20 ms.";
  // The internet hop is down yet carries a 40 ms reading, so the report must ignore the number and
  // say "no reply". For the router, 3.4 and 2.6 both round to 3.
  snapshot.hops = {
      {HopID::link, health(HopStatus::healthy)},
      {HopID::router, health(HopStatus::healthy, 3.4, 2.6)},
      {HopID::vpn, health(HopStatus::healthy)},
      {HopID::dns, health(HopStatus::degraded, 180, 20, 0.125)},
      {HopID::internet, health(HopStatus::down, 40)},
  };
  return snapshot;
}

TEST(DiagnosticsReport, WholeReportWithVPNSelectionSpeedTestAndPublicIP) {
  // POSIX zone strings count westward, so CET-1 is one hour ahead of UTC: 09:26:53 becomes
  // 10:26:53+01:00. The sample's 750 ms are cut off, not rounded up to 54.
  ZoneForTest zone("CET-1");
  SpeedTestSummary speed;
  speed.downMbps = 245;
  speed.upMbps = 38;
  speed.responsiveness = "High";
  const auto text = DiagnosticsReport::text(vpnSnapshot(), DNSSelection::provider(DNSProviderID::cloudflare), speed,
                                            "203.0.113.7", "Debian GNU/Linux 12", "Pulsebay 0.1.0 (?)", sampleDate);
  EXPECT_EQ(text,
            "Pulsebay diagnostics \u00B7 2026-03-14T10:26:53+01:00\n"
            "Home \u00B7 Wi\u2011Fi\n"
            "DNS is slow.\n"
            "Lookups take 180 ms, usually 20 ms.\n"
            "\n"
            "Wi\u2011Fi: \u221262 dBm \u00B7 867 Mbps \u00B7 5 GHz, ch 36 \u00B7 wlp2s0\n"
            "Router (192.168.1.1): 3 ms now, usually 3 ms\n"
            "VPN (wg0): connected, fine\n"
            "DNS (Cloudflare \u00B7 1.1.1.1): 180 ms now, usually 20 ms, 13% lost\n"
            "Internet: no reply\n"
            "\n"
            "DNS servers in effect: 1.1.1.1, 1.0.0.1\n"
            "Public IP: 203.0.113.7\n"
            "Last speed test: \u2193 245 Mbps \u00B7 \u2191 38 Mbps \u00B7 Responsiveness: High\n"
            "Debian GNU/Linux 12 \u00B7 Pulsebay 0.1.0 (?)\n");
}

// With no hops in the snapshot, the router, DNS and internet lines still appear and read as
// checking, while the VPN line is left out. Missing optional arguments get a phrase of their own,
// such as "not known yet", instead of a dropped line.
TEST(DiagnosticsReport, EmptyNetworkReadsAsNothingKnown) {
  ZoneForTest zone("UTC0");
  EngineSnapshot snapshot;
  snapshot.verdict.headline = "No network connection.";
  const auto text = DiagnosticsReport::text(snapshot, std::nullopt, std::nullopt, std::nullopt, "Linux 6.1.0",
                                            "Pulsebay 0.1.0 (7)", sampleDate);
  EXPECT_EQ(text,
            "Pulsebay diagnostics \u00B7 2026-03-14T09:26:53Z\n"
            "No network\n"
            "No network connection.\n"
            "\n"
            "No network\n"
            "Router: checking\n"
            "DNS: checking\n"
            "Internet: checking\n"
            "\n"
            "DNS servers in effect: none\n"
            "Public IP: not known yet\n"
            "Last speed test: not run\n"
            "Linux 6.1.0 \u00B7 Pulsebay 0.1.0 (7)\n");
}

TEST(DiagnosticsReport, StatusPhrases) {
  struct Case {
    HopHealth health;
    const char* phrase;
  };
  // The first row shows that being down wins over timings and loss. Without a reading the status
  // picks the word; with one, numbers replace it. Timings round to whole milliseconds, 95.5 to 96,
  // and 0.4 reads as "<1 ms". Loss is mentioned whenever it is above zero, even if it rounds to
  // "0% lost" as 0.001 does, and 0.125 rounds up to 13%.
  const Case cases[] = {
      {health(HopStatus::down, 12, 10, 0.5), "no reply"},
      {health(HopStatus::healthy), "fine"},
      {health(HopStatus::degraded), "slow"},
      {health(HopStatus::unknown), "checking"},
      {health(HopStatus::degraded, 95.5, 20), "96 ms now, usually 20 ms"},
      {health(HopStatus::healthy, 0.4), "<1 ms now"},
      {health(HopStatus::degraded, 30, std::nullopt, 0.001), "30 ms now, 0% lost"},
      {health(HopStatus::degraded, 30, 12, 0.125), "30 ms now, usually 12 ms, 13% lost"},
      {health(HopStatus::healthy, 8, 0.2, 1.0), "8 ms now, usually <1 ms, 100% lost"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DiagnosticsReport::hopStatusPhrase(c.health), c.phrase);
  }
}

TEST(DiagnosticsReport, LinkLines) {
  struct Case {
    LinkState link;
    std::optional<std::string> primary;
    std::optional<std::string> linkInterface;
    const char* line;
  };
  // The link's own interface is preferred, the primary one is the fallback, and with neither the
  // ending is dropped. Rates round to whole numbers, 2.5 to 3. A negative signal uses the true
  // minus sign U+2212, while 0 and 3 dBm carry no sign.
  const Case cases[] = {
      {LinkState::wifi(wifi(-62, 144.4)), "wlan0", std::nullopt,
       "Wi\u2011Fi: \u221262 dBm \u00B7 144 Mbps \u00B7 5 GHz, ch 36 \u00B7 wlan0"},
      {LinkState::wifi(wifi(0, 2.5)), std::nullopt, std::nullopt, "Wi\u2011Fi: 0 dBm \u00B7 3 Mbps \u00B7 5 GHz, ch 36"},
      {LinkState::wifi(wifi(3, 0)), "wg0", "wlan0", "Wi\u2011Fi: 3 dBm \u00B7 0 Mbps \u00B7 5 GHz, ch 36 \u00B7 wlan0"},
      {LinkState::ethernet(), "eth0", std::nullopt, "Ethernet: eth0"},
      {LinkState::ethernet(), std::nullopt, std::nullopt, "Ethernet"},
      {LinkState::other("usb0"), "usb0", std::nullopt, "usb0: usb0"},
      {LinkState::down(), std::nullopt, std::nullopt, "No network"},
  };
  for (const auto& c : cases) {
    EngineSnapshot snapshot;
    snapshot.network.link = c.link;
    snapshot.network.primaryInterface = c.primary;
    snapshot.network.linkInterface = c.linkInterface;
    EXPECT_EQ(DiagnosticsReport::hopLine(HopID::link, snapshot, std::nullopt), c.line);
  }
}

TEST(DiagnosticsReport, RouterVPNAndDNSLinesWithWhatIsKnown) {
  EngineSnapshot snapshot;
  // No local gateway is set here, so the router line falls back to the general gateway.
  snapshot.network.gateway = "192.168.1.1";
  snapshot.network.vpnTunnelUp = false;
  // With the tunnel flag false, a down hop reads as "tunnel gone, not responding" and not as the
  // plain "no reply". No VPN interface is set either, so the label has no name in brackets.
  snapshot.hops = {{HopID::vpn, health(HopStatus::down)}};
  EXPECT_EQ(DiagnosticsReport::hopLine(HopID::router, snapshot, std::nullopt), "Router (192.168.1.1): checking");
  EXPECT_EQ(DiagnosticsReport::hopLine(HopID::vpn, snapshot, std::nullopt), "VPN: tunnel gone, not responding");
  snapshot.hops.clear();
  snapshot.network.vpnTunnelUp = true;
  EXPECT_EQ(DiagnosticsReport::hopLine(HopID::vpn, snapshot, std::nullopt), "VPN: connected, checking")
      << "a hop without health reads as checking";

  // No servers are known yet, so the brackets hold the selection's name alone. The next check is
  // the reverse: an address without a selection.
  EXPECT_EQ(DiagnosticsReport::hopLine(HopID::dns, snapshot, DNSSelection::router()), "DNS (Router's DNS): checking");
  snapshot.network.dnsServers = {"192.168.1.1"};
  EXPECT_EQ(DiagnosticsReport::hopLine(HopID::dns, snapshot, std::nullopt), "DNS (192.168.1.1): checking");
}

TEST(DiagnosticsReport, ReportHasAVPNLineOnlyWithAVPNInterface) {
  auto snapshot = vpnSnapshot();
  // Counts lines that begin with the given text by searching for it after a newline, so "VPN" in
  // the middle of a line does not count. The report's very first line has no newline before it and
  // is not counted either.
  const auto count = [](const std::string& text, const std::string& start) {
    std::size_t n = 0;
    for (std::size_t at = text.find("\n" + start); at != std::string::npos; at = text.find("\n" + start, at + 1)) ++n;
    return n;
  };
  auto text = DiagnosticsReport::text(snapshot, std::nullopt, std::nullopt, std::nullopt, "os", "app", sampleDate);
  EXPECT_EQ(count(text, "VPN"), 1u);
  // Clears the interface but leaves the VPN entry in the hops, which proves that the interface
  // decides whether the line appears.
  snapshot.network.vpnInterface.reset();
  text = DiagnosticsReport::text(snapshot, std::nullopt, std::nullopt, std::nullopt, "os", "app", sampleDate);
  EXPECT_EQ(count(text, "VPN"), 0u) << "no VPN line even though the snapshot has a VPN health";
}

TEST(DiagnosticsReport, DateInTheLocalZoneWithItsOffset) {
  struct Case {
    const char* zone;
    const char* text;
  };
  // The signs are again reversed: 3:30 is behind UTC, so 09:26:53 becomes 05:56:53-03:30, and
  // -13:45 is ahead, giving 23:11:53+13:45. Zone names holding digits or signs need the angle
  // brackets. A zero offset is written as Z.
  const Case cases[] = {
      {"UTC0", "2026-03-14T09:26:53Z"},
      {"CET-1", "2026-03-14T10:26:53+01:00"},
      {"<-0330>3:30", "2026-03-14T05:56:53-03:30"},
      {"<+1345>-13:45", "2026-03-14T23:11:53+13:45"},
  };
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so the earlier zone is restored before the next case pins
    // its own.
    ZoneForTest zone(c.zone);
    EXPECT_EQ(DiagnosticsReport::dateText(sampleDate), c.text) << c.zone;
  }
}

TEST(DiagnosticsReport, ApplicationText) {
  EXPECT_EQ(DiagnosticsReport::applicationText("0.1.0", "42"), "Pulsebay 0.1.0 (42)");
  // An empty version or build becomes a question mark, so the text keeps its shape.
  EXPECT_EQ(DiagnosticsReport::applicationText("0.1.0", ""), "Pulsebay 0.1.0 (?)");
  EXPECT_EQ(DiagnosticsReport::applicationText("", ""), "Pulsebay ? (?)");
}

// Text from outside pasted into a terminal must not act there: a public-IP page that answers with
// terminal escapes, a network name with a right-to-left override, an interface name with an escape.
TEST(DiagnosticsReport, OutsideTextIsCopiedPlain) {
  ZoneForTest zone("UTC0");
  const auto answer = PublicIP::parseTrace("ip=203.0.113.7\nloc=\x1b[31mRED\x1b[0m\x07\x1b]0;pwned\x07\n");
  ASSERT_TRUE(answer && answer->loc);
  // Only the control bytes are dropped; the printable rest of each escape sequence stays as
  // harmless-looking letters and brackets.
  EXPECT_EQ(*answer->loc, "[31mRED[0m]0;pwned");

  EngineSnapshot snapshot = vpnSnapshot();
  WiFiInfo info = wifi(-62, 866.5);
  // U+202E overrides the text direction, and U+2066 and U+2069 open and close an isolate. They
  // must vanish while the accented letter survives, so dropping everything outside ASCII would
  // fail too.
  info.ssid = "Caf\u00e9\u202e\u2066evil\u2069";
  snapshot.network.link = LinkState::wifi(info);
  snapshot.network.linkInterface = "wl\x1b[2Jan0";
  // U+009B is a single-character form of the escape that starts a terminal sequence. In UTF-8 it
  // is the bytes C2 9B, neither of which is below 0x20.
  snapshot.network.vpnInterface = "wg\u009b0";
  snapshot.network.primaryInterface = "wg\u009b0";
  const struct {
    const char* name;
    std::string publicIP;
    std::string osVersion;
  } cases[] = {
      {"public IP as the page gave it", "203.0.113.7 \u00b7 \x1b[31mRED\x1b[0m\x07\x1b]0;pwned\x07", "Debian 12"},
      {"public IP as the model keeps it", answer->ip + " \u00b7 " + *answer->loc, "Debian 12"},
      {"an operating system named with escapes", "203.0.113.7", "Debian\x1b]0;x\x07 12\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = DiagnosticsReport::text(snapshot, std::nullopt, std::nullopt, c.publicIP, c.osVersion,
                                                     "Pulsebay 0.1.0 (7)", sampleDate);
    // Newline is the one control byte the report may hold, since it separates the lines.
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      EXPECT_TRUE(byte >= 0x20 || byte == '\n') << "control byte " << int(byte) << " at " << i;
      EXPECT_NE(byte, 0x7f);
      // The controls U+0080 to U+009F are encoded as C2 followed by 80 to 9F. The report's own
      // middle dot is C2 B7, so the lead byte alone must not be refused.
      if (byte == 0xc2 && i + 1 < text.size()) {
        EXPECT_FALSE(static_cast<unsigned char>(text[i + 1]) <= 0x9f) << "C1 control at " << i;
      }
    }
    for (const char* hidden : {"\u202e", "\u2066", "\u2069"}) EXPECT_EQ(text.find(hidden), std::string::npos);
    EXPECT_NE(text.find("Caf\u00e9evil \u00b7 Wi\u2011Fi\n"), std::string::npos) << text;
    EXPECT_NE(text.find("wl[2Jan0"), std::string::npos) << text;
    EXPECT_NE(text.find("VPN (wg0)"), std::string::npos) << text;
  }
  const std::string copied = DiagnosticsReport::text(snapshot, std::nullopt, std::nullopt, cases[1].publicIP,
                                                     "Debian 12", "Pulsebay 0.1.0 (7)", sampleDate);
  EXPECT_NE(copied.find("Public IP: 203.0.113.7 \u00b7 [31mRED[0m]0;pwned\n"), std::string::npos) << copied;
}

TEST(DiagnosticsReport, OperatingSystemFromOsRelease) {
  struct Case {
    const char* file;
    const char* text;
  };
  // The name and version are joined from NAME and VERSION_ID; PRETTY_NAME is passed over, which
  // keeps "(bookworm)" out. Quotes of both kinds, escaped quotes, indentation and a carriage
  // return are handled. Without a version the name stands alone, and without a name "Linux" takes
  // its place.
  const Case cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
       "Debian GNU/Linux 12"},
      {"NAME=Fedora\nVERSION_ID=40\n", "Fedora 40"},
      {"NAME='Arch Linux'\nBUILD_ID=rolling\n", "Arch Linux"},
      {"# comment\n  NAME=\"Quote \\\"d\\\"\"  \r\nVERSION_ID=\"1.0\"\n", "Quote \"d\" 1.0"},
      {"VERSION_ID=3.19\n", "Linux 3.19"},
      {"", "Linux"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DiagnosticsReport::osReleaseText(c.file), c.text) << c.file;
  }
}

TEST(DiagnosticsReport, OperatingSystemFallsBackToTheNextFileThenTheKernel) {
  ScratchDir dir;
  const auto second = dir.write("usr-lib-os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
  // The first path does not exist, so the text has to come from the second.
  const std::vector<std::filesystem::path> both{dir.path() / "missing", second};
  EXPECT_EQ(DiagnosticsReport::operatingSystemText(both), "Debian GNU/Linux 12");

  const std::vector<std::filesystem::path> none{dir.path() / "missing", dir.path() / "also-missing"};
  const auto kernel = DiagnosticsReport::operatingSystemText(none);
  EXPECT_TRUE(kernel.starts_with("Linux ")) << kernel;
  // "Linux " is six characters long, so this requires something after the prefix.
  EXPECT_GT(kernel.size(), 6u);
}

}  // namespace
}  // namespace pulsebay
