/*
 * Runs the helper operations as coroutines over one shared state. Applying and flushing both begin
 * with runEnsure, which registers the helper if needed, checks that it is enabled and compares
 * protocol versions; the real calls follow only when it returns no sentence. The first step that
 * yields a sentence ends the operation, and a helper that fails to answer is also recorded in the
 * helper state.
 */
#include "dns/dns_switch.hpp"

#include <exception>

#include "dns/helper_request.hpp"

namespace pulsebay {

struct DNSSwitch::State {
  std::shared_ptr<DNSHelperClient> client;
  ProbeNow probeNow;
  HelperState helperState;
};

namespace {

using Text = std::optional<std::string>;

// A client call that throws never answered: it reads as absent.
asio::awaitable<std::optional<Text>> answerOf(asio::awaitable<Text> call) {
  try {
    // The outer optional tells whether the call completed, the inner one is its answer: for setDNS
    // an absent inner value means success and a present one is the failure's sentence.
    Text answer = co_await std::move(call);
    co_return answer;
  } catch (...) {
    co_return std::nullopt;
  }
}

}  // namespace

DNSSwitch::DNSSwitch(asio::any_io_executor executor, std::shared_ptr<DNSHelperClient> client, ProbeNow probeNow)
    : executor_(std::move(executor)), state_(std::make_shared<State>()) {
  state_->client = std::move(client);
  state_->probeNow = std::move(probeNow);
  // Reads the registration at once, so the client must not be null.
  state_->helperState = HelperState::from(state_->client->registration());
}

const HelperState& DNSSwitch::helperState() const { return state_->helperState; }

void DNSSwitch::refreshState() {
  const HelperRegistration registration = state_->client->registration();
  // An enabled registration doesn't show that the helper answers, so it can't clear a failure; any
  // other registration replaces it.
  if (state_->helperState.isFailed() && registration == HelperRegistration::enabled) return;
  state_->helperState = HelperState::from(registration);
}

std::optional<std::string> DNSSwitch::visibleError(const std::optional<std::string>& error,
                                                   const HelperState& state) {
  if (error && *error == approvalMessage && state.isReady()) return std::nullopt;
  return error;
}

namespace {

// Returns absent only when the helper ends up enabled, and then leaves the helper state alone,
// because the version check is still to come.
asio::awaitable<Text> registerStep(DNSHelperClient& client, HelperState& helperState) {
  Text error;
  try {
    error = co_await client.registerHelper();
  } catch (const std::exception& failure) {
    error = failure.what();
  }
  // Read after the attempt, which may have changed it.
  const HelperRegistration registration = client.registration();
  if (error) {
    // An error while approval is pending is shown as the approval request, not as a failed
    // install.
    if (registration == HelperRegistration::requiresApproval) {
      helperState = HelperState::requiresApproval();
      co_return std::string(DNSSwitch::approvalMessage);
    }
    std::string text = std::string(DNSSwitch::installFailurePrefix) + *error;
    helperState = HelperState::failed(text);
    co_return text;
  }
  if (registration == HelperRegistration::enabled) co_return std::nullopt;
  helperState = HelperState::requiresApproval();
  co_return std::string(DNSSwitch::approvalMessage);
}

// Records the failure and returns the same sentence, so the state and the result agree.
Text notAnswering(HelperState& helperState) {
  helperState = HelperState::failed(std::string(DNSSwitch::notAnsweringMessage));
  return std::string(DNSSwitch::notAnsweringMessage);
}

}  // namespace

asio::awaitable<Text> DNSSwitch::runEnsure(std::shared_ptr<State> state) {
  // These references stay valid across every co_await because the coroutine holds `state` itself.
  DNSHelperClient& client = *state->client;
  HelperState& helperState = state->helperState;

  if (client.registration() == HelperRegistration::notRegistered) {
    if (Text text = co_await registerStep(client, helperState)) co_return text;
  }
  // Also catches a helper that was registered earlier but never enabled, for which the step above
  // is skipped.
  if (client.registration() != HelperRegistration::enabled) {
    helperState = HelperState::requiresApproval();
    co_return std::string(approvalMessage);
  }

  const std::optional<Text> first = co_await answerOf(client.version());
  // A call that threw and a version that is absent both count as not answering.
  if (!first || !*first) co_return notAnswering(helperState);
  if (**first == HelperRequest::protocolVersion) {
    helperState = HelperState::ready();
    co_return std::nullopt;
  }

  // An out-of-date helper is replaced once.
  co_await answerOf(client.unregister());
  // The result of unregistering is ignored; this step and the second version check decide. Nothing
  // loops, so a helper that still answers another version ends as not answering.
  if (Text text = co_await registerStep(client, helperState)) co_return text;
  const std::optional<Text> second = co_await answerOf(client.version());
  if (second && *second && **second == HelperRequest::protocolVersion) {
    helperState = HelperState::ready();
    co_return std::nullopt;
  }
  co_return notAnswering(helperState);
}

asio::awaitable<Text> DNSSwitch::runApply(std::shared_ptr<State> state, std::vector<std::string> servers) {
  if (Text text = co_await runEnsure(state)) co_return text;

  const std::optional<Text> set = co_await answerOf(state->client->setDNS(std::move(servers)));
  if (!set) co_return notAnswering(state->helperState);
  // The helper did answer, so its state stays ready and only the sentence is passed on.
  if (*set) co_return *set;

  const std::optional<Text> flushed = co_await answerOf(state->client->flushCache());
  if (!flushed) co_return notAnswering(state->helperState);
  // The new servers stay written even though the flush failed, and no probe is requested.
  if (*flushed) co_return *flushed;

  // The servers are set; a failed request for a new round changes nothing about that.
  if (state->probeNow) {
    try {
      co_await state->probeNow();
    } catch (...) {
    }
  }
  co_return std::nullopt;
}

asio::awaitable<Text> DNSSwitch::runFlush(std::shared_ptr<State> state) {
  if (Text text = co_await runEnsure(state)) co_return text;
  const std::optional<Text> flushed = co_await answerOf(state->client->flushCache());
  if (!flushed) co_return notAnswering(state->helperState);
  co_return *flushed;
}

}  // namespace pulsebay
