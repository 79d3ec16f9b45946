#pragma once
// The helper's answer to each request. `version` is answered at once, whatever else is waiting.
// `setDNS` checks its list first, then asks polkit (only root may change anything when polkit can't
// be asked); `flushCache` asks polkit too, unless it follows a switch the same process was just
// authorised for, so one user action raises one prompt. No thread waits on polkit: its answer comes
// back on the loop. Each question has one deadline, the authorisation limit (below the application's
// own deadline): when it passes, or the client leaves first, the question is withdrawn from polkit
// and nothing is written, whatever polkit says later; a question polkit leaves unanswered is never
// taken for polkit being absent. Each process may have one question open. The writer runs on the
// worker pool, one change at a time, and only while the peer is still connected.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <asio/any_io_executor.hpp>

#include "dns/dns_writing.hpp"
#include "dns/helper_request.hpp"
#include "platform/helper_socket_server.hpp"
#include "platform/polkit_authority.hpp"

namespace sdbus {
class IConnection;
}

namespace pulsebay::helper {

// Whether a peer may perform an action, asked without waiting.
class PeerAuthorizer {
 public:
  using Done = std::function<void(PolkitAnswer)>;
  // Withdraws the question (closing a prompt that is open for it); `done` may still run.
  using Cancel = std::function<void()>;

  virtual ~PeerAuthorizer() = default;
  // Returns at once; `done` runs once, on any thread.
  virtual Cancel authorize(const PeerCredentials& peer, const std::string& action, bool allowUserInteraction,
                           Done done) = 0;
};

// polkit over one bus connection (the system bus unless another is given), made when first needed
// and made again after it failed; its replies arrive on the connection's own event-loop thread.
class PolkitPeerAuthorizer : public PeerAuthorizer {
 public:
  using BusConnector = std::function<std::unique_ptr<sdbus::IConnection>()>;

  explicit PolkitPeerAuthorizer(BusConnector connect = {});
  ~PolkitPeerAuthorizer() override;

  Cancel authorize(const PeerCredentials& peer, const std::string& action, bool allowUserInteraction,
                   Done done) override;

 private:
  struct Bus;
  std::shared_ptr<Bus> bus();

  BusConnector connect_;
  std::mutex mutex_;
  std::shared_ptr<Bus> bus_;
  std::uint64_t nextQuestion_ = 0;
};

struct HelperServiceTimes {
  // How long a question to polkit may stay open: below the application's deadline for a change.
  std::chrono::milliseconds authorisationLimit = PolkitAuthority::interactiveLimit;
  // How long after a switch its process's flush is covered by the switch's authorisation.
  std::chrono::milliseconds flushAfterSwitch = std::chrono::seconds(60);
};

class HelperService : public HelperCallHandler {
 public:
  static constexpr const char* setDNSRefused = "Couldn't change DNS: the system didn't allow it.";
  static constexpr const char* flushRefused = "Couldn't flush the DNS cache: the system didn't allow it.";
  static constexpr const char* setDNSWithdrawn = "Couldn't change DNS: the request was withdrawn.";
  static constexpr const char* flushWithdrawn = "Couldn't flush the DNS cache: the request was withdrawn.";
  static constexpr const char* setDNSUnanswered = "Couldn't change DNS: approval wasn't given in time.";
  static constexpr const char* flushUnanswered = "Couldn't flush the DNS cache: approval wasn't given in time.";
  static constexpr const char* setDNSBusy = "Couldn't change DNS: an earlier request is still waiting for approval.";
  static constexpr const char* flushBusy =
      "Couldn't flush the DNS cache: an earlier request is still waiting for approval.";

  // `loop` is the socket server's; `workers` runs the writer.
  HelperService(asio::any_io_executor loop, asio::any_io_executor workers, DNSWriting& writer,
                PeerAuthorizer& authorizer, HelperPeerPolicy policy = HelperRequest::peerPolicy(),
                HelperServiceTimes times = {});
  ~HelperService() override;

  void handle(const HelperCall& call, const HelperPeer& peer, Reply reply) override;

 private:
  // A client process: its pid and start time.
  using ProcessKey = std::pair<pid_t, std::uint64_t>;
  struct Question;
  // How a question ended.
  enum class Ending { answered, deadline, clientLeft };

  void authorizeThen(const HelperPeer& peer, bool setting, Reply reply, std::function<void()> work);
  bool allowed(const PeerCredentials& peer, PolkitAnswer answer) const;
  bool takeFlushGrant(const ProcessKey& process);
  void grantFlush(const ProcessKey& process);

  asio::any_io_executor loop_;
  asio::any_io_executor workers_;
  DNSWriting& writer_;
  PeerAuthorizer& authorizer_;
  HelperPeerPolicy policy_;
  HelperServiceTimes times_;
  std::mutex writerLock_;
  // Processes with a question open; touched on the loop only.
  std::set<ProcessKey> asking_;
  std::mutex grantsLock_;
  std::map<ProcessKey, std::chrono::steady_clock::time_point> flushGrants_;
  // Lets answers that arrive after the service is gone find nothing to do.
  std::shared_ptr<HelperService*> alive_;
};

}  // namespace pulsebay::helper
