#pragma once
// The helper's answer to each request: `version` for anyone; `setDNS` and `flushCache` only for a
// peer polkit authorises (only root when polkit can't be asked), run with the request logic over the
// writer, one change at a time, and only while the peer is still connected.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dns/dns_writing.hpp"
#include "dns/helper_request.hpp"
#include "platform/helper_socket_server.hpp"
#include "platform/polkit_authority.hpp"

namespace sdbus {
class IConnection;
}

namespace pulsebay::helper {

// Whether a peer may perform an action.
class PeerAuthorizer {
 public:
  virtual ~PeerAuthorizer() = default;
  virtual PolkitAnswer authorize(const PeerCredentials& peer, const std::string& action, bool allowUserInteraction) = 0;
};

// polkit, asked afresh for each request over a bus connection made for it (the system bus unless
// another is given).
class PolkitPeerAuthorizer : public PeerAuthorizer {
 public:
  using BusConnector = std::function<std::unique_ptr<sdbus::IConnection>()>;

  explicit PolkitPeerAuthorizer(BusConnector connect = {}) : connect_(std::move(connect)) {}

  PolkitAnswer authorize(const PeerCredentials& peer, const std::string& action, bool allowUserInteraction) override;

 private:
  BusConnector connect_;
};

class HelperService : public HelperCallHandler {
 public:
  static constexpr const char* setDNSRefused = "Couldn't change DNS: the system didn't allow it.";
  static constexpr const char* flushRefused = "Couldn't flush the DNS cache: the system didn't allow it.";
  static constexpr const char* setDNSWithdrawn = "Couldn't change DNS: the request was withdrawn.";
  static constexpr const char* flushWithdrawn = "Couldn't flush the DNS cache: the request was withdrawn.";

  HelperService(DNSWriting& writer, PeerAuthorizer& authorizer, HelperPeerPolicy policy = HelperRequest::peerPolicy())
      : writer_(writer), authorizer_(authorizer), policy_(std::move(policy)) {}

  std::optional<std::string> handle(const HelperCall& call, const HelperPeer& peer) override;

 private:
  bool allowed(const PeerCredentials& peer, const std::string& action);

  DNSWriting& writer_;
  PeerAuthorizer& authorizer_;
  HelperPeerPolicy policy_;
  std::mutex writerLock_;
};

}  // namespace pulsebay::helper
