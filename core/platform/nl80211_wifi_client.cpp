/*
 * Reads the wireless state of one interface from the kernel over a generic netlink socket that is
 * opened on first use and kept until the client is destroyed. interface() gets the raw values from
 * read() and passes them to nl80211::interpret(). read() sends its requests one after another, and
 * their callbacks fill one shared Reading; the interface request decides whether there is a
 * result, the others only add to it. The station callback compares against the BSSID that the scan
 * callback stores, so their order matters. Link flags and radio switches come from an ioctl and
 * sysfs.
 */
#include "platform/nl80211_wifi_client.hpp"

#include <linux/nl80211.h>
#include <net/if.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/netlink.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace pulsebay {
namespace {

using Attributes = std::array<nlattr*, NL80211_ATTR_MAX + 1>;
using Visit = std::function<void(const Attributes&)>;

// Bridges libnl's C callback to the Visit passed as context. Attributes are indexed by type and
// null where absent. A message that fails to parse is skipped, and NL_OK lets libnl go on to the
// next one.
int onMessage(nl_msg* message, void* context) {
  Attributes attributes{};
  if (genlmsg_parse(nlmsg_hdr(message), 0, attributes.data(), NL80211_ATTR_MAX, nullptr) == 0) {
    (*static_cast<Visit*>(context))(attributes);
  }
  return NL_OK;
}

// Takes the length from the attribute, since an SSID or a hardware address can contain zero bytes.
std::string bytesOf(const nlattr* attribute) {
  return std::string(static_cast<const char*>(nla_data(attribute)), static_cast<std::size_t>(nla_len(attribute)));
}

bool isUp(const std::string& name) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  // The request starts zeroed and the last byte of the name is never written, so the name stays
  // terminated.
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  const bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP);
  ::close(fd);
  return up;
}

// A radio switched off by software or by a hardware switch.
bool isRadioBlocked(const std::string& name) {
  std::error_code error;
  const std::filesystem::path phy = std::filesystem::path("/sys/class/net") / name / "phy80211";
  // Given an error code, a missing phy80211 directory makes an empty range instead of an
  // exception, and the radio counts as not blocked.
  for (const auto& entry : std::filesystem::directory_iterator(phy, error)) {
    if (entry.path().filename().string().rfind("rfkill", 0) != 0) continue;
    for (const char* kind : {"soft", "hard"}) {
      std::ifstream file(entry.path() / kind);
      char value = '0';
      if (file.get(value) && value == '1') return true;
    }
  }
  return false;
}

}  // namespace

Nl80211WiFiClient::Nl80211WiFiClient() = default;

Nl80211WiFiClient::~Nl80211WiFiClient() {
  if (sock_) nl_socket_free(sock_);
}

bool Nl80211WiFiClient::connect() {
  // Later calls reuse the socket and the family number; a negative number means that the family
  // was not resolved.
  if (sock_) return family_ >= 0;
  sock_ = nl_socket_alloc();
  if (!sock_) return false;
  if (genl_connect(sock_) < 0) return false;
  family_ = genl_ctrl_resolve(sock_, "nl80211");
  return family_ >= 0;
}

std::optional<WiFiInterfaceState> Nl80211WiFiClient::interface(const std::string& name) {
  auto reading = read(name);
  if (!reading) return std::nullopt;
  return nl80211::interpret(*reading);
}

std::optional<nl80211::Reading> Nl80211WiFiClient::read(const std::string& name) {
  const unsigned index = if_nametoindex(name.c_str());
  if (index == 0 || !connect()) return std::nullopt;

  auto request = [&](std::uint8_t command, bool dump, Visit visit) {
    nl_msg* message = nlmsg_alloc();
    if (!message) return false;
    const bool built = genlmsg_put(message, NL_AUTO_PORT, NL_AUTO_SEQ, family_, 0, dump ? NLM_F_DUMP : 0, command, 0) &&
                       nla_put_u32(message, NL80211_ATTR_IFINDEX, index) == 0;
    const bool sent = built && nl_send_auto(sock_, message) >= 0;
    nlmsg_free(message);
    if (!sent) return false;
    nl_cb* callbacks = nl_cb_alloc(NL_CB_DEFAULT);
    if (!callbacks) return false;
    // The callback gets the address of visit, which has to stay valid during nl_recvmsgs(); as a
    // parameter of this lambda it does.
    nl_cb_set(callbacks, NL_CB_VALID, NL_CB_CUSTOM, onMessage, &visit);
    const int result = nl_recvmsgs(sock_, callbacks);
    nl_cb_put(callbacks);
    return result >= 0;
  };

  nl80211::Reading reading;
  bool wireless = false;
  // A name that is not a wireless interface is answered with an error.
  request(NL80211_CMD_GET_INTERFACE, false, [&](const Attributes& a) {
    wireless = true;
    if (a[NL80211_ATTR_SSID]) reading.ssid = bytesOf(a[NL80211_ATTR_SSID]);
    if (a[NL80211_ATTR_WIPHY_FREQ]) reading.frequencyMHz = nla_get_u32(a[NL80211_ATTR_WIPHY_FREQ]);
    if (a[NL80211_ATTR_CHANNEL_WIDTH]) reading.channelWidth = nla_get_u32(a[NL80211_ATTR_CHANNEL_WIDTH]);
  });
  // Only the callback sets the flag, so without an interface message nothing more is asked.
  if (!wireless) return std::nullopt;
  reading.up = isUp(name);
  reading.radioBlocked = isRadioBlocked(name);

  request(NL80211_CMD_GET_SCAN, true, [&](const Attributes& a) {
    if (!a[NL80211_ATTR_BSS]) return;
    std::array<nlattr*, NL80211_BSS_MAX + 1> bss{};
    if (nla_parse_nested(bss.data(), NL80211_BSS_MAX, a[NL80211_ATTR_BSS], nullptr) != 0) return;
    // Entries without a status are networks the scan merely saw; the one in use is marked
    // associated, or joined for an IBSS.
    if (!bss[NL80211_BSS_STATUS]) return;
    const auto status = nla_get_u32(bss[NL80211_BSS_STATUS]);
    if (status != NL80211_BSS_STATUS_ASSOCIATED && status != NL80211_BSS_STATUS_IBSS_JOINED) return;
    if (bss[NL80211_BSS_BSSID]) reading.bssid = bytesOf(bss[NL80211_BSS_BSSID]);
    if (bss[NL80211_BSS_CAPABILITY]) reading.capability = nla_get_u16(bss[NL80211_BSS_CAPABILITY]);
    // The attribute is read as unsigned but carries a signed number: 4294960753 is -6543, or
    // -65.43 dBm.
    if (bss[NL80211_BSS_SIGNAL_MBM]) reading.bssSignalMBm = static_cast<std::int32_t>(nla_get_u32(bss[NL80211_BSS_SIGNAL_MBM]));
    if (bss[NL80211_BSS_INFORMATION_ELEMENTS]) {
      reading.informationElements = bytesOf(bss[NL80211_BSS_INFORMATION_ELEMENTS]);
    } else if (bss[NL80211_BSS_BEACON_IES]) {
      reading.informationElements = bytesOf(bss[NL80211_BSS_BEACON_IES]);
    }
    if (!reading.frequencyMHz && bss[NL80211_BSS_FREQUENCY]) reading.frequencyMHz = nla_get_u32(bss[NL80211_BSS_FREQUENCY]);
  });

  request(NL80211_CMD_GET_STATION, true, [&](const Attributes& a) {
    if (!a[NL80211_ATTR_STA_INFO]) return;
    // Once a BSSID is known, stations with another address are ignored, such as further peers in
    // an IBSS.
    if (reading.bssid && a[NL80211_ATTR_MAC] && bytesOf(a[NL80211_ATTR_MAC]) != *reading.bssid) return;
    std::array<nlattr*, NL80211_STA_INFO_MAX + 1> info{};
    if (nla_parse_nested(info.data(), NL80211_STA_INFO_MAX, a[NL80211_ATTR_STA_INFO], nullptr) != 0) return;
    // The byte is signed: 0xC4 is -60 dBm.
    if (info[NL80211_STA_INFO_SIGNAL]) reading.stationSignalDBm = static_cast<std::int8_t>(nla_get_u8(info[NL80211_STA_INFO_SIGNAL]));
    if (info[NL80211_STA_INFO_TX_BITRATE]) {
      std::array<nlattr*, NL80211_RATE_INFO_MAX + 1> rate{};
      if (nla_parse_nested(rate.data(), NL80211_RATE_INFO_MAX, info[NL80211_STA_INFO_TX_BITRATE], nullptr) == 0) {
        // Preferred because the 16-bit field ends at 65535 units, or 6553.5 Mbit/s.
        if (rate[NL80211_RATE_INFO_BITRATE32]) {
          reading.txBitrate100kbps = nla_get_u32(rate[NL80211_RATE_INFO_BITRATE32]);
        } else if (rate[NL80211_RATE_INFO_BITRATE]) {
          reading.txBitrate100kbps = nla_get_u16(rate[NL80211_RATE_INFO_BITRATE]);
        }
      }
    }
  });

  request(NL80211_CMD_GET_SURVEY, true, [&](const Attributes& a) {
    if (!a[NL80211_ATTR_SURVEY_INFO]) return;
    std::array<nlattr*, NL80211_SURVEY_INFO_MAX + 1> survey{};
    if (nla_parse_nested(survey.data(), NL80211_SURVEY_INFO_MAX, a[NL80211_ATTR_SURVEY_INFO], nullptr) != 0) return;
    // A survey can list many channels; noise is taken only from one marked as in use.
    if (survey[NL80211_SURVEY_INFO_IN_USE] && survey[NL80211_SURVEY_INFO_NOISE]) {
      reading.noiseDBm = static_cast<std::int8_t>(nla_get_u8(survey[NL80211_SURVEY_INFO_NOISE]));
    }
  });
  return reading;
}

}  // namespace pulsebay
