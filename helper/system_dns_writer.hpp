#pragma once
// The helper's DNS writer. Each call picks the way the system's DNS is managed: NetworkManager when
// it runs, else systemd-resolved, else /etc/resolv.conf. Failures are SystemConfigurationError.

#include <functional>
#include <memory>

#include "dns/dns_writing.hpp"
#include "helper/cache_flush.hpp"
#include "helper/dns_backend.hpp"
#include "helper/resolv_conf_backend.hpp"
#include "helper/resolved_backend.hpp"

namespace sdbus {
class IConnection;
}

namespace pulsebay::helper {

// The backend for the system as it is now: NetworkManager when it holds its name on `bus`, else
// resolved when it does, else resolv.conf (also when there is no bus).
std::unique_ptr<DNSBackend> chooseBackend(std::unique_ptr<sdbus::IConnection> bus, const ResolvConfPaths& paths,
                                          const ResolvedBackend::LinkLister& links);

class SystemDNSWriter : public DNSWriting {
 public:
  using BackendChoice = std::function<std::unique_ptr<DNSBackend>()>;

  SystemDNSWriter(BackendChoice choose, CacheFlush flush) : choose_(std::move(choose)), flush_(std::move(flush)) {}

  // The system's: NetworkManager or resolved over the system bus, else the given resolv.conf.
  static SystemDNSWriter system(ResolvConfPaths paths = {});

  std::vector<NetworkServiceInfo> services() override { return choose_()->services(); }
  void setDNS(const std::optional<std::vector<std::string>>& servers,
              const std::vector<std::string>& forServices) override {
    choose_()->setDNS(servers, forServices);
  }
  void flushCache() override { flush_(); }

 private:
  BackendChoice choose_;
  CacheFlush flush_;
};

}  // namespace pulsebay::helper
