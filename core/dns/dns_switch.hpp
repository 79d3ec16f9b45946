#pragma once
// Switches the system's DNS servers and flushes its DNS cache through the privileged helper, after
// making sure the helper is installed, approved and speaks our protocol version. Each outcome is
// one optional sentence for the user.
//
// The switch is confined to the executor it is given: its operations run there as coroutines and
// complete through the caller's completion token (`asio::use_awaitable`, a callback, …) with the
// signature void(std::exception_ptr, std::optional<std::string>). `helperState()` and
// `refreshState()` are called on that executor. It keeps no lock and does not guard against two
// operations at once; its owner starts one at a time.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>

#include "dns/dns_helper_client.hpp"
#include "dns/helper_state.hpp"

namespace pulsebay {

class DNSSwitch {
 public:
  // Asks the engine to probe at once; run on the switch's executor.
  using ProbeNow = std::function<asio::awaitable<void>()>;

  static constexpr std::string_view approvalMessage = "Approve Pulsebay's helper to switch DNS.";
  static constexpr std::string_view installFailurePrefix = "Couldn't install Pulsebay's helper: ";
  static constexpr std::string_view notAnsweringMessage =
      "Pulsebay's helper isn't answering. Quit and reopen Pulsebay, then try again.";

  // Starts from the state made from the client's registration.
  DNSSwitch(asio::any_io_executor executor, std::shared_ptr<DNSHelperClient> client, ProbeNow probeNow);

  const HelperState& helperState() const;
  const asio::any_io_executor& executor() const { return executor_; }

  // Makes sure the helper is registered, enabled and answers the protocol version (re-registering
  // it once when it answers another). Completes with absent when the helper is ready.
  template <class CompletionToken>
  auto ensureHelper(CompletionToken&& token) {
    return asio::co_spawn(executor_, runEnsure(state_), std::forward<CompletionToken>(token));
  }
  // Ensures the helper, sets the servers (empty: automatic DNS), flushes the cache, asks for a probe;
  // stops at the first sentence.
  template <class CompletionToken>
  auto apply(std::vector<std::string> servers, CompletionToken&& token) {
    return asio::co_spawn(executor_, runApply(state_, std::move(servers)), std::forward<CompletionToken>(token));
  }
  // Ensures the helper and flushes the cache; no probe follows.
  template <class CompletionToken>
  auto flushCache(CompletionToken&& token) {
    return asio::co_spawn(executor_, runFlush(state_), std::forward<CompletionToken>(token));
  }

  // Re-reads the registration; a failure stays visible while the helper reads as enabled.
  void refreshState();

  // The error to show: the approval sentence disappears once the helper is ready.
  static std::optional<std::string> visibleError(const std::optional<std::string>& error, const HelperState& state);

 private:
  struct State;
  static asio::awaitable<std::optional<std::string>> runEnsure(std::shared_ptr<State> state);
  static asio::awaitable<std::optional<std::string>> runApply(std::shared_ptr<State> state,
                                                              std::vector<std::string> servers);
  static asio::awaitable<std::optional<std::string>> runFlush(std::shared_ptr<State> state);

  asio::any_io_executor executor_;
  // Shared with the operations under way, so that they never outlive what they touch.
  std::shared_ptr<State> state_;
};

}  // namespace pulsebay
