#pragma once
// DNS servers written into /etc/resolv.conf when neither NetworkManager nor systemd-resolved runs.
// The file is one service. It is rewritten atomically (a temporary file beside it, synced, renamed
// over it; written whole in place and synced where it can't be renamed over, as when it is a mount
// point), keeping every line but the "nameserver" ones; the file as it was before the first change
// is kept beside it, and going back to automatic DNS puts that copy back, unless another program
// has written the file since. A write that fails leaves no copy behind. A resolv.conf that is a
// symbolic link belongs to whatever made the link and is left alone.

#include <filesystem>

#include "helper/dns_backend.hpp"

namespace pulsebay::helper {

struct ResolvConfPaths {
  std::filesystem::path file = "/etc/resolv.conf";
  std::filesystem::path saved = "/etc/resolv.conf.pulsebay-saved";
};

class ResolvConfBackend : public DNSBackend {
 public:
  static constexpr const char* serviceID = "resolv.conf";

  explicit ResolvConfBackend(ResolvConfPaths paths = {}) : paths_(std::move(paths)) {}

  std::vector<NetworkServiceInfo> services() override;
  void setDNS(const std::optional<std::vector<std::string>>& servers, const std::vector<std::string>& ids) override;

  // The text with its "nameserver" lines replaced by one line for each server.
  static std::string withNameservers(std::string_view text, const std::vector<std::string>& servers);
  // Whether `current` is what we would have written over `original`: its other lines unchanged.
  static bool isOurs(std::string_view current, std::string_view original);

 private:
  ResolvConfPaths paths_;
};

}  // namespace pulsebay::helper
