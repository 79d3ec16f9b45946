/*
 * Checks how raw nl80211 values become the Wi-Fi state shown to the rest of the program, with
 * recorded or hand-made input and no wireless device. Tables cover the separate steps: security
 * mode from information elements, channel from frequency and width, and network name from bytes.
 * The last two tests fill a whole Reading and pass it to interpret, clearing or setting fields
 * between calls to show which source is used when another is absent.
 */
#include <gtest/gtest.h>

#include <linux/nl80211.h>

#include "platform/nl80211_reading.hpp"

namespace pulsebay {
namespace {

using Mode = WiFiSecurityMode;

// Appends byte by byte so that zero bytes are kept; building the string from a literal would end
// it at the first one. The unsigned parameter lets values above 0x7f be written without a
// narrowing error.
std::string bytes(std::initializer_list<unsigned> values) {
  std::string out;
  for (auto v : values) out += static_cast<char>(v);
  return out;
}

// Elements as access points send them (recorded from beacons): an SSID element, then security.
const std::string ssidElement = bytes({0x00, 0x04, 'H', 'o', 'm', 'e'});
const std::string rsnPSK = bytes({0x30, 0x14, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x04, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x04,
                                  0x01, 0x00, 0x00, 0x0f, 0xac, 0x02, 0x0c, 0x00});
const std::string rsnSAE = bytes({0x30, 0x14, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x04, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x04,
                                  0x01, 0x00, 0x00, 0x0f, 0xac, 0x08, 0xcc, 0x00});
const std::string rsnTransition = bytes({0x30, 0x18, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x04, 0x01, 0x00, 0x00, 0x0f,
                                         0xac, 0x04, 0x02, 0x00, 0x00, 0x0f, 0xac, 0x02, 0x00, 0x0f, 0xac, 0x08,
                                         0x8c, 0x00});
const std::string rsn8021X = bytes({0x30, 0x14, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x04, 0x01, 0x00, 0x00, 0x0f, 0xac,
                                    0x04, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x01, 0x28, 0x00});
const std::string rsnSuiteB192 = bytes({0x30, 0x14, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x09, 0x01, 0x00, 0x00, 0x0f,
                                        0xac, 0x09, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x0c, 0xe8, 0x00});
const std::string rsnOWE = bytes({0x30, 0x14, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x04, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x04,
                                  0x01, 0x00, 0x00, 0x0f, 0xac, 0x12, 0xc0, 0x00});
const std::string wpaPSK = bytes({0xdd, 0x16, 0x00, 0x50, 0xf2, 0x01, 0x01, 0x00, 0x00, 0x50, 0xf2, 0x02, 0x01, 0x00,
                                  0x00, 0x50, 0xf2, 0x02, 0x01, 0x00, 0x00, 0x50, 0xf2, 0x02});
const std::string wpa8021X = bytes({0xdd, 0x16, 0x00, 0x50, 0xf2, 0x01, 0x01, 0x00, 0x00, 0x50, 0xf2, 0x02, 0x01,
                                    0x00, 0x00, 0x50, 0xf2, 0x02, 0x01, 0x00, 0x00, 0x50, 0xf2, 0x01});
// Begins with the same 0xdd as the two WPA elements and shares their 00 50 f2, so a reader that
// compares no further would report WPA for a network that has none.
const std::string wmmVendor = bytes({0xdd, 0x07, 0x00, 0x50, 0xf2, 0x02, 0x00, 0x01, 0x00});

TEST(Nl80211Reading, SecurityFromElements) {
  // The privacy flag decides only when no usable RSN or WPA element is found: set means WEP, clear
  // means an open network. The truncated element keeps 10 bytes of its 22 and counts as absent,
  // hence WEP, whereas a complete one that names no key management gives `unknown`. WPA stands
  // before RSN in one mixed row and after it in the other, so their order must not matter.
  const struct {
    const char* what;
    std::string elements;
    bool privacy;
    Mode expected;
  } cases[] = {
      {"no elements, no privacy", ssidElement, false, Mode::none},
      {"privacy without RSN or WPA", ssidElement, true, Mode::wep},
      {"WPA2 personal", ssidElement + rsnPSK, true, Mode::wpa2Personal},
      {"WPA and WPA2 personal", ssidElement + wpaPSK + rsnPSK, true, Mode::wpaWpa2Personal},
      {"WPA personal alone", ssidElement + wmmVendor + wpaPSK, true, Mode::wpaPersonal},
      {"WPA enterprise alone", ssidElement + wpa8021X, true, Mode::wpaEnterprise},
      {"WPA2 enterprise", ssidElement + rsn8021X, true, Mode::wpa2Enterprise},
      {"WPA and WPA2 enterprise", ssidElement + rsn8021X + wpa8021X, true, Mode::wpaWpa2Enterprise},
      {"WPA3 enterprise 192-bit", ssidElement + rsnSuiteB192, true, Mode::wpa3Enterprise},
      {"WPA3 personal (SAE)", ssidElement + rsnSAE, true, Mode::wpa3Personal},
      {"WPA3 transition (PSK and SAE)", ssidElement + rsnTransition, true, Mode::wpa3Transition},
      {"OWE", ssidElement + rsnOWE, true, Mode::owe},
      {"a vendor element that is not WPA", ssidElement + wmmVendor, false, Mode::none},
      {"truncated RSN element is ignored", ssidElement + rsnPSK.substr(0, 10), true, Mode::wep},
      {"RSN with only a version", ssidElement + bytes({0x30, 0x02, 0x01, 0x00}), true, Mode::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(nl80211::securityOf(c.elements, c.privacy), c.expected) << c.what;
}

TEST(Nl80211Reading, ChannelFromFrequency) {
  // Channels are 5 MHz apart, counted from a base for each band: (2412 - 2407) / 5 = 1, (5180 -
  // 5000) / 5 = 36, (6135 - 5950) / 5 = 37. Three rows leave that pattern: 2484 is channel 14,
  // 5935 is channel 2 of the 6 GHz band, and 4920 counts from 4000, giving 184. A frequency
  // outside the known bands yields channel 0 but keeps its width. 80+80 is reported as 160 MHz,
  // and a missing width as `unknown`, not `other`.
  const struct {
    std::uint32_t frequency;
    std::optional<std::uint32_t> width;
    WiFiChannel expected;
  } cases[] = {
      {2412, NL80211_CHAN_WIDTH_20_NOHT, {1, WiFiChannelBand::ghz2, WiFiChannelWidth::mhz20}},
      {2484, NL80211_CHAN_WIDTH_20, {14, WiFiChannelBand::ghz2, WiFiChannelWidth::mhz20}},
      {5180, NL80211_CHAN_WIDTH_80, {36, WiFiChannelBand::ghz5, WiFiChannelWidth::mhz80}},
      {5745, NL80211_CHAN_WIDTH_40, {149, WiFiChannelBand::ghz5, WiFiChannelWidth::mhz40}},
      {4920, std::nullopt, {184, WiFiChannelBand::ghz5, WiFiChannelWidth::unknown}},
      {5935, NL80211_CHAN_WIDTH_20, {2, WiFiChannelBand::ghz6, WiFiChannelWidth::mhz20}},
      {6135, NL80211_CHAN_WIDTH_160, {37, WiFiChannelBand::ghz6, WiFiChannelWidth::mhz160}},
      {5775, NL80211_CHAN_WIDTH_80P80, {155, WiFiChannelBand::ghz5, WiFiChannelWidth::mhz160}},
      {2437, NL80211_CHAN_WIDTH_10, {6, WiFiChannelBand::ghz2, WiFiChannelWidth::other}},
      {58320, NL80211_CHAN_WIDTH_20, {0, WiFiChannelBand::unknown, WiFiChannelWidth::mhz20}},
  };
  for (const auto& c : cases) EXPECT_EQ(nl80211::channelOf(c.frequency, c.width), c.expected) << c.frequency;
}

// A network name is arbitrary bytes, so it may be invalid UTF-8 or hold control characters that
// would upset a display.
TEST(Nl80211Reading, NetworkNameAsText) {
  EXPECT_EQ(nl80211::ssidText("Home"), "Home");
  EXPECT_EQ(nl80211::ssidText("Caf\xc3\xa9 \xe2\x98\x95"), "Caf\u00e9 \u2615");
  EXPECT_EQ(nl80211::ssidText("Caf\xe9"), "Caf\uFFFD") << "a Latin-1 byte is replaced";
  EXPECT_EQ(nl80211::ssidText("a\x01\nb\x7f"), "ab") << "control characters are dropped";
  EXPECT_EQ(nl80211::ssidText("x\xc2\x85y"), "xy") << "so are C1 controls";
  // Three bytes give three replacement characters: each byte that cannot be decoded is replaced
  // singly, not the sequence as a whole. The cut-off sequence below follows the same rule.
  EXPECT_EQ(nl80211::ssidText("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD") << "an encoded surrogate is invalid";
  EXPECT_EQ(nl80211::ssidText("\xf0\x9f\x98"), "\uFFFD\uFFFD\uFFFD") << "a cut-off sequence";
}

TEST(Nl80211Reading, RecordedAssociation) {
  nl80211::Reading reading;
  reading.up = true;
  reading.ssid = "Home";
  reading.frequencyMHz = 5180;
  reading.channelWidth = NL80211_CHAN_WIDTH_80;
  reading.stationSignalDBm = -58;
  // In hundredths of a dBm, so -6100 is -61 dBm. It differs from the station's -58 to make visible
  // which of the two was used.
  reading.bssSignalMBm = -6100;
  // In units of 100 kbit/s: 8667 becomes 866.7 Mbit/s.
  reading.txBitrate100kbps = 8667;
  reading.bssid = bytes({0x02, 0x00, 0x5e, 0x0a, 0xbc, 0x01});
  // Has the privacy bit set. That has no effect while the elements name WPA2, and decides the mode
  // once they are removed below.
  reading.capability = 0x0411;
  reading.informationElements = ssidElement + rsnPSK;

  auto state = nl80211::interpret(reading);
  EXPECT_TRUE(state.powered);
  EXPECT_EQ(state.ssid, "Home");
  EXPECT_EQ(state.rssi, -58);
  EXPECT_FALSE(state.noise.has_value()) << "this driver reports no noise";
  EXPECT_DOUBLE_EQ(state.txRateMbps, 866.7);
  EXPECT_EQ(state.channel, (WiFiChannel{36, WiFiChannelBand::ghz5, WiFiChannelWidth::mhz80}));
  EXPECT_EQ(state.security, static_cast<std::uint32_t>(Mode::wpa2Personal));
  EXPECT_EQ(state.bssid, "02:00:5e:0a:bc:01");

  // Removes the preferred source of the signal and of the security mode, so the second call must
  // fall back to the scan entry and the privacy bit.
  reading.stationSignalDBm.reset();
  reading.noiseDBm = -95;
  reading.informationElements.reset();
  state = nl80211::interpret(reading);
  EXPECT_EQ(state.rssi, -61) << "the scan entry's signal when the station has none";
  EXPECT_EQ(state.noise, -95);
  EXPECT_EQ(state.security, static_cast<std::uint32_t>(Mode::wep)) << "privacy bit without elements";

  // With neither elements nor capability nothing is known about the security, and the answer must
  // be `unknown` rather than an open network.
  reading.capability.reset();
  EXPECT_EQ(nl80211::interpret(reading).security, static_cast<std::uint32_t>(Mode::unknown))
      << "no access point entry at all";
}

TEST(Nl80211Reading, PoweredMeansUpAndNotBlocked) {
  // A default Reading is neither up nor blocked, so each step below changes one condition: up
  // turns the power on, and a blocked radio turns it off again even though the interface is still
  // up.
  nl80211::Reading reading;
  EXPECT_FALSE(nl80211::interpret(reading).powered);
  reading.up = true;
  EXPECT_TRUE(nl80211::interpret(reading).powered);
  reading.radioBlocked = true;
  EXPECT_FALSE(nl80211::interpret(reading).powered);
  reading.ssid = "";
  EXPECT_FALSE(nl80211::interpret(reading).ssid.has_value()) << "an empty name is withheld";
}

}  // namespace
}  // namespace pulsebay
