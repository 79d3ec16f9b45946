#pragma once

#include <optional>
#include <string>

#include "platform/nl80211_reading.hpp"
#include "platform/wifi_client.hpp"

struct nl_sock;

namespace pulsebay {

// The Wi-Fi client over the kernel's nl80211 interface (generic netlink). Used from one thread.
class Nl80211WiFiClient final : public WiFiClient {
 public:
  Nl80211WiFiClient();
  ~Nl80211WiFiClient() override;
  Nl80211WiFiClient(const Nl80211WiFiClient&) = delete;
  Nl80211WiFiClient& operator=(const Nl80211WiFiClient&) = delete;

  std::optional<WiFiInterfaceState> interface(const std::string& name) override;

  // The raw values for an interface; absent when it is not a wireless interface.
  std::optional<nl80211::Reading> read(const std::string& name);

 private:
  bool connect();
  nl_sock* sock_ = nullptr;
  int family_ = -1;
};

}  // namespace pulsebay
