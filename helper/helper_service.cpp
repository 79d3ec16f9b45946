#include "helper/helper_service.hpp"

#include <sdbus-c++/sdbus-c++.h>

namespace pulsebay::helper {

namespace {

bool connected(const HelperPeer& peer) { return !peer.isConnected || peer.isConnected(); }

}  // namespace

PolkitAnswer PolkitPeerAuthorizer::authorize(const PeerCredentials& peer, const std::string& action,
                                             bool allowUserInteraction) {
  // A peer whose process is gone can't be asked about, and isn't waiting for an answer.
  const auto subject = PolkitAuthority::subject(peer.pid, peer.uid, peer.startTime);
  if (!subject) return PolkitAnswer::notAuthorized;
  std::unique_ptr<sdbus::IConnection> bus;
  try {
    bus = connect_ ? connect_() : sdbus::createSystemBusConnection();
  } catch (const sdbus::Error&) {
    return PolkitAnswer::unavailable;
  }
  return PolkitAuthority(*bus).check(*subject, action, allowUserInteraction);
}

bool HelperService::allowed(const PeerCredentials& peer, const std::string& action) {
  switch (authorizer_.authorize(peer, action, policy_.allowUserInteraction)) {
    case PolkitAnswer::authorized:
      return true;
    case PolkitAnswer::notAuthorized:
      return false;
    case PolkitAnswer::unavailable:
      return peer.uid == policy_.uidWithoutPolkit;
  }
  return false;
}

std::optional<std::string> HelperService::handle(const HelperCall& call, const HelperPeer& peer) {
  switch (call.call) {
    case HelperCallKind::version:
      return std::string(HelperRequest::protocolVersion);
    case HelperCallKind::setDNS: {
      if (!allowed(peer.credentials, policy_.setDNSAction)) return std::string(setDNSRefused);
      const std::lock_guard lock(writerLock_);
      if (!connected(peer)) return std::string(setDNSWithdrawn);
      return HelperRequest::apply(call.servers, writer_);
    }
    case HelperCallKind::flushCache:
      if (!allowed(peer.credentials, policy_.flushCacheAction)) return std::string(flushRefused);
      if (!connected(peer)) return std::string(flushWithdrawn);
      return HelperRequest::flush(writer_);
  }
  return std::nullopt;
}

}  // namespace pulsebay::helper
