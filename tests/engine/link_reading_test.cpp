/*
 * Covers how a link reading is put together from a network snapshot and an interface's byte
 * counters, how it turns into JSON and back, and how the real counters are read. The reading tests
 * pass in a fake counter source, which fixes the numbers and shows which interface was asked for.
 * The counter tests at the end use the live loopback interface, so they compare against a range
 * and not a fixed value.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/link_reading.hpp"
#include "model/json_strict.hpp"

namespace pulsebay {
namespace {

using nlohmann::json;

// Every field used by a reading is filled in, so a test for absent values starts here and resets
// what it needs.
WiFiInfo sampleWiFi() {
  WiFiInfo info;
  info.ssid = "Cafe";
  info.rssi = -61;
  info.noise = -92;
  info.txRateMbps = 585.5;
  info.channel = 36;
  info.bssid = "aa:bb:cc:dd:ee:ff";
  return info;
}

// Answers every name with fixed counters and remembers which names were asked.
struct FakeCounters {
  std::vector<std::string> asked;
  // The returned function captures this, so the FakeCounters must outlive any use of it.
  LinkReading::CounterSource source() {
    return [this](std::string_view name) -> std::optional<InterfaceCounters::Bytes> {
      asked.emplace_back(name);
      if (name == "missing0") return std::nullopt;
      // 4000000000 is above 2147483647, the largest signed 32-bit value, so a counter squeezed
      // through an int would show up as wrong.
      return InterfaceCounters::Bytes{4000000000u, 12};
    };
  }
};

TEST(LinkReading, EthernetHasOnlyCounters) {
  NetworkSnapshot snapshot;
  snapshot.primaryInterface = "eth0";
  snapshot.link = LinkState::ethernet();
  FakeCounters counters;
  const LinkReading reading = LinkReading::of(snapshot, counters.source());
  EXPECT_EQ(reading, (LinkReading{.bytesIn = 4000000000u, .bytesOut = 12}));
  EXPECT_EQ(json(reading).dump(), R"({"bytesIn":4000000000,"bytesOut":12})");
  EXPECT_EQ(counters.asked, std::vector<std::string>{"eth0"});
}

// The tunnel is the primary interface, but its bytes are not the radio's. Only wlan0 may be asked,
// so that the counters describe the same link as the signal values.
TEST(LinkReading, WiFiBehindVPNCountsThePhysicalLink) {
  NetworkSnapshot snapshot;
  snapshot.primaryInterface = "tun0";
  snapshot.vpnInterface = "tun0";
  snapshot.linkInterface = "wlan0";
  snapshot.link = LinkState::wifi(sampleWiFi());
  FakeCounters counters;
  const LinkReading reading = LinkReading::of(snapshot, counters.source());
  EXPECT_EQ(counters.asked, std::vector<std::string>{"wlan0"});
  EXPECT_EQ(reading, (LinkReading{-61, -92, 585.5, 4000000000u, 12, 36, "aa:bb:cc:dd:ee:ff"}));
  // The keys come out in alphabetical order, which is how nlohmann::json stores objects by
  // default, not in the order of the fields.
  EXPECT_EQ(json(reading).dump(),
            R"({"bssid":"aa:bb:cc:dd:ee:ff","bytesIn":4000000000,"bytesOut":12,"channel":36,"noise":-92,)"
            R"("rssi":-61,"txRateMbps":585.5})");
}

TEST(LinkReading, DownWithoutInterfacesIsEmpty) {
  FakeCounters counters;
  const LinkReading reading = LinkReading::of(NetworkSnapshot::empty(), counters.source());
  EXPECT_EQ(reading, LinkReading{});
  // With no interface name there must be no lookup at all, not one with an empty name.
  EXPECT_TRUE(counters.asked.empty());
  EXPECT_EQ(json(reading).dump(), "{}");

  NetworkSnapshot unknownInterface;
  unknownInterface.primaryInterface = "missing0";
  EXPECT_EQ(LinkReading::of(unknownInterface, counters.source()), LinkReading{});
}

// Absent values are left out of the JSON rather than written as null. The snapshot names no
// interface, so an empty counter source is enough.
TEST(LinkReading, WiFiWithoutChannelOrNoiseLeavesThemOut) {
  WiFiInfo info = sampleWiFi();
  info.noise.reset();
  info.channel.reset();
  info.bssid.reset();
  NetworkSnapshot snapshot;
  snapshot.link = LinkState::wifi(info);
  const LinkReading reading = LinkReading::of(snapshot, {});
  EXPECT_EQ(json(reading).dump(), R"({"rssi":-61,"txRateMbps":585.5})");
}

TEST(LinkReading, DecodingIsStrictAboutTypesButIgnoresUnknownKeysAndNull) {
  const LinkReading full{-61, -92, 585.5, 4000000000u, 12, 36, "aa:bb:cc:dd:ee:ff"};
  EXPECT_EQ(json(full).get<LinkReading>(), full);

  EXPECT_EQ(json::parse(R"({"rssi":-70,"extra":[1,2],"noise":null})").get<LinkReading>(),
            (LinkReading{.rssi = -70}));
  // A whole number is accepted for a fractional field, while the reverse, -70.5 for rssi, is
  // refused below.
  EXPECT_EQ(json::parse(R"({"txRateMbps":54})").get<LinkReading>(), (LinkReading{.txRateMbps = 54.0}));

  for (const char* bad : {R"({"rssi":"-70"})", R"({"rssi":-70.5})", R"({"bytesIn":-1})", R"({"bytesOut":true})",
                          R"({"channel":1e12})", R"({"bssid":5})", R"({"txRateMbps":"fast"})", "[]"}) {
    EXPECT_THROW(json::parse(bad).get<LinkReading>(), DecodingError) << bad;
  }
}

// JSON has no way to write NaN, and nlohmann::json would quietly dump it as null, so the
// conversion itself must throw.
TEST(LinkReading, NonFiniteRateCannotBeWritten) {
  const LinkReading reading{.txRateMbps = std::numeric_limits<double>::quiet_NaN()};
  EXPECT_THROW(json{reading}, EncodingError);
}

// Returns 0 when the file can't be opened or read.
std::uint64_t sysCounter(const std::string& name, const std::string& which) {
  std::ifstream file("/sys/class/net/" + name + "/statistics/" + which);
  std::uint64_t value = 0;
  file >> value;
  return value;
}

// Loopback traffic may go on during the test, so the reading is bracketed by two kernel values,
// each reduced modulo 2^32. If the counter wraps in between, say from 4294967290 to 10, the
// bracket means nothing and the range check is skipped.
TEST(InterfaceCounters, LoopbackMatchesTheKernelCutTo32Bits) {
  const auto before = sysCounter("lo", "rx_bytes") % (std::uint64_t(1) << 32);
  const auto bytes = InterfaceCounters::read("lo");
  const auto after = sysCounter("lo", "rx_bytes") % (std::uint64_t(1) << 32);
  ASSERT_TRUE(bytes.has_value());
  if (before <= after) {  // no wrap in between
    EXPECT_GE(bytes->in, before);
    EXPECT_LE(bytes->in, after);
  }
}

TEST(InterfaceCounters, UnknownNameIsAbsent) {
  EXPECT_FALSE(InterfaceCounters::read("pulsebay-none0").has_value());
  EXPECT_FALSE(InterfaceCounters::read("").has_value());
}

}  // namespace
}  // namespace pulsebay
