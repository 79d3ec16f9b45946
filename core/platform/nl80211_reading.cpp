/*
 * Turns the raw values read for one wireless interface into a Wi-Fi state. interpret() handles a
 * whole reading: it takes over signal, noise and rate, changing units where needed, and hands the
 * name, the frequency and the access point's elements to ssidText(), channelOf() and securityOf().
 * Nothing here does I/O or keeps state between calls. Values absent from the reading leave their
 * fields at the state's defaults.
 */
#include "platform/nl80211_reading.hpp"


#include <linux/nl80211.h>

#include <cmath>
#include <vector>

#include "platform/rtnetlink.hpp"

namespace pulsebay::nl80211 {
namespace {

constexpr std::string_view replacement = "\uFFFD";
constexpr std::uint16_t privacyBit = 0x0010;

constexpr unsigned char elementRSN = 48;
constexpr unsigned char elementVendor = 221;

// Authentication and key management suites (IEEE 802.11, OUI 00-0F-AC; WPA uses 00-50-F2).
enum Akm : unsigned char {
  // Each value is the last byte of a four-byte suite selector. Types 1 and 2 mean the same under
  // both OUIs, which lets one enum serve RSN and WPA elements.
  ieee8021X = 1,
  psk = 2,
  ftIeee8021X = 3,
  ftPsk = 4,
  ieee8021XSha256 = 5,
  pskSha256 = 6,
  sae = 8,
  ftSae = 9,
  suiteB = 11,
  suiteB192 = 12,
  ftIeee8021XSha384 = 13,
  owe = 18,
  saeExtKey = 24,
  ftSaeExtKey = 25,
};

struct Suites {
  // Set once the element was found, even if its list is cut short or names no known suite, so that
  // such a network is not mistaken for one without the element.
  bool present = false;
  std::vector<unsigned char> akms;  // suite types under the element's own OUI
};

// Reads the AKM list of an RSN element body (or a WPA element body after its OUI and type).
Suites akmSuites(std::string_view body, std::string_view oui) {
  Suites suites;
  suites.present = true;
  // char may be signed, so without the cast a byte such as 0xAC would widen to a negative number
  // and spoil the counts below.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(body[i]); };
  std::size_t at = 2;  // version
  if (body.size() < at + 4) return suites;  // version only: defaults we do not guess at
  at += 4;             // group cipher
  if (body.size() < at + 2) return suites;
  // Counts are little-endian and each suite takes four bytes. With one pairwise cipher, the
  // position goes from 6 to 12, the AKM count is read at 12 and the first AKM starts at 14.
  const std::size_t pairwise = byte(at) | (byte(at + 1) << 8);
  at += 2 + 4 * pairwise;
  if (body.size() < at + 2) return suites;
  const std::size_t count = byte(at) | (byte(at + 1) << 8);
  at += 2;
  // The size check also bounds the loop, so a count larger than the body yields just the complete
  // suites that are there.
  for (std::size_t i = 0; i < count && at + 4 <= body.size(); ++i, at += 4) {
    if (body.substr(at, 3) == oui) suites.akms.push_back(byte(at + 3));
  }
  return suites;
}

bool has(const Suites& suites, std::initializer_list<unsigned char> wanted) {
  for (auto akm : suites.akms) {
    for (auto w : wanted) {
      if (akm == w) return true;
    }
  }
  return false;
}

// Writes one code point as UTF-8; ssidText() has already ruled out surrogates and values above
// 0x10FFFF. U+00E9 takes the second branch and becomes C3 A9.
void appendCodePoint(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string ssidText(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    std::uint32_t cp = 0;
    // The smallest code point that needs this many bytes; anything lower is an overlong form, such
    // as E0 80 80 for zero, and is refused.
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
      length = 1, cp = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, cp = lead & 0x07, minimum = 0x10000;
    }
    bool valid = length > 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (valid && length > 1 && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    if (!valid) {
      out += replacement;  // one replacement per byte that starts no valid sequence
      // Only one byte is skipped, so a valid character right after a broken lead byte is still
      // read: C3 41 gives U+FFFD and then A.
      ++i;
      continue;
    }
    i += length;
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) continue;  // control characters
    appendCodePoint(out, cp);
  }
  return out;
}

WiFiChannel channelOf(std::uint32_t frequency, std::optional<std::uint32_t> channelWidth) {
  WiFiChannel channel;
  // Channel 14 lies off the 5 MHz grid: the formula of the next branch, which turns 2437 into
  // channel 6, would make 2484 channel 15.
  if (frequency == 2484) {
    channel = {14, WiFiChannelBand::ghz2};
  } else if (frequency >= 2412 && frequency < 2484) {
    channel = {static_cast<int>((frequency - 2407) / 5), WiFiChannelBand::ghz2};
  } else if (frequency >= 4910 && frequency <= 4980) {
    channel = {static_cast<int>((frequency - 4000) / 5), WiFiChannelBand::ghz5};
  } else if (frequency == 5935) {
    // Tested before the range from 5000 to 5949, which would make this channel 187 of the 5 GHz
    // band.
    channel = {2, WiFiChannelBand::ghz6};
  } else if (frequency >= 5955 && frequency <= 7115) {
    channel = {static_cast<int>((frequency - 5950) / 5), WiFiChannelBand::ghz6};
  } else if (frequency >= 5000 && frequency < 5950) {
    channel = {static_cast<int>((frequency - 5000) / 5), WiFiChannelBand::ghz5};
  }
  if (channelWidth) {
    switch (*channelWidth) {
      case NL80211_CHAN_WIDTH_20_NOHT:
      case NL80211_CHAN_WIDTH_20: channel.width = WiFiChannelWidth::mhz20; break;
      case NL80211_CHAN_WIDTH_40: channel.width = WiFiChannelWidth::mhz40; break;
      case NL80211_CHAN_WIDTH_80: channel.width = WiFiChannelWidth::mhz80; break;
      case NL80211_CHAN_WIDTH_80P80:
      case NL80211_CHAN_WIDTH_160: channel.width = WiFiChannelWidth::mhz160; break;
      default: channel.width = WiFiChannelWidth::other; break;
    }
  }
  return channel;
}

WiFiSecurityMode securityOf(std::string_view elements, bool privacy) {
  // The length is given because the strings start with a zero byte, at which a plain literal would
  // end.
  static constexpr std::string_view ieeeOUI("\x00\x0f\xac", 3);
  static constexpr std::string_view wpaOUI("\x00\x50\xf2", 3);
  Suites rsn;
  Suites wpa;
  std::size_t at = 0;
  while (at + 2 <= elements.size()) {
    const auto id = static_cast<unsigned char>(elements[at]);
    const std::size_t length = static_cast<unsigned char>(elements[at + 1]);
    if (at + 2 + length > elements.size()) break;  // a truncated element ends the list
    const std::string_view body = elements.substr(at + 2, length);
    if (id == elementRSN && !rsn.present) {
      rsn = akmSuites(body, ieeeOUI);
    } else if (id == elementVendor && !wpa.present && body.size() >= 4 && body.substr(0, 3) == wpaOUI &&
               body[3] == 1) {
      wpa = akmSuites(body.substr(4), wpaOUI);
    }
    at += 2 + length;
  }

  using Mode = WiFiSecurityMode;
  // RSN decides when both elements are present; the WPA element then only tells whether older
  // clients are admitted too. Enterprise suites are tested before personal ones. SAE with PSK
  // gives wpa3Transition, and PSK in both elements gives wpaWpa2Personal.
  if (rsn.present) {
    const bool wpa3Enterprise = has(rsn, {suiteB, suiteB192, ftIeee8021XSha384});
    const bool enterprise = has(rsn, {ieee8021X, ftIeee8021X, ieee8021XSha256});
    const bool wpa3 = has(rsn, {sae, ftSae, saeExtKey, ftSaeExtKey});
    const bool personal = has(rsn, {psk, ftPsk, pskSha256});
    if (wpa3Enterprise) return Mode::wpa3Enterprise;
    if (enterprise) return has(wpa, {ieee8021X}) ? Mode::wpaWpa2Enterprise : Mode::wpa2Enterprise;
    if (wpa3) return personal ? Mode::wpa3Transition : Mode::wpa3Personal;
    if (personal) return has(wpa, {psk}) ? Mode::wpaWpa2Personal : Mode::wpa2Personal;
    if (has(rsn, {owe})) return Mode::owe;
    return Mode::unknown;
  }
  if (wpa.present) {
    if (has(wpa, {ieee8021X})) return Mode::wpaEnterprise;
    if (has(wpa, {psk})) return Mode::wpaPersonal;
    return Mode::unknown;
  }
  return privacy ? Mode::wep : Mode::none;
}

WiFiInterfaceState interpret(const Reading& reading) {
  WiFiInterfaceState state;
  state.powered = reading.up && !reading.radioBlocked;
  if (reading.ssid && !reading.ssid->empty()) state.ssid = ssidText(*reading.ssid);
  if (reading.stationSignalDBm) {
    state.rssi = *reading.stationSignalDBm;
  } else if (reading.bssSignalMBm) {
    // Rounded to the nearest whole dBm: -6543 becomes -65, and -6550 becomes -66.
    state.rssi = static_cast<int>(std::lround(*reading.bssSignalMBm / 100.0));
  }
  state.noise = reading.noiseDBm;
  if (reading.txBitrate100kbps) state.txRateMbps = *reading.txBitrate100kbps / 10.0;
  if (reading.frequencyMHz) state.channel = channelOf(*reading.frequencyMHz, reading.channelWidth);
  // With neither elements nor a capability field, security is not written at all, which keeps "not
  // known" apart from an open network.
  if (reading.informationElements) {
    const bool privacy = reading.capability && (*reading.capability & privacyBit);
    state.security = static_cast<std::uint32_t>(securityOf(*reading.informationElements, privacy));
  } else if (reading.capability) {
    state.security = static_cast<std::uint32_t>((*reading.capability & privacyBit) ? WiFiSecurityMode::wep
                                                                                   : WiFiSecurityMode::none);
  }
  if (reading.bssid && reading.bssid->size() == 6) {
    state.bssid = rtnl::hardwareAddressText(reinterpret_cast<const unsigned char*>(reading.bssid->data()), 6);
  }
  return state;
}

}  // namespace pulsebay::nl80211
