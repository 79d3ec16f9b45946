#pragma once
// The helper's way to the system's DNS settings. Each operation may fail by throwing an exception
// derived from std::exception whose what() is the sentence that describes the failure.

#include <optional>
#include <string>
#include <vector>

#include "dns/network_service_info.hpp"

namespace pulsebay {

class DNSWriting {
 public:
  virtual ~DNSWriting() = default;

  // The services of the current network configuration, in its order.
  virtual std::vector<NetworkServiceInfo> services() = 0;
  // Writes `servers` into each listed service; absent servers remove them (back to automatic DNS).
  virtual void setDNS(const std::optional<std::vector<std::string>>& servers,
                      const std::vector<std::string>& forServices) = 0;
  // Flushes the system's DNS cache.
  virtual void flushCache() = 0;
};

}  // namespace pulsebay
