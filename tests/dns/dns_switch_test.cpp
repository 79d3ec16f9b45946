/*
 * Drives DNSSwitch with a scripted helper client and checks its replies, its helper state and the
 * exact order of helper calls. A test queues the script first, then runs apply, flush or ensure
 * through Harness, which pumps an io_context on the test thread until the operation ends, and
 * reads the recorded calls afterwards. Throughout, nullopt means success and text is a sentence
 * for the user. One test gives the switch a thread of its own to check where its work runs, and
 * the last covers the notice shown after a cache flush.
 */
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <stdexcept>
#include <thread>

#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "dns/dns_flush.hpp"
#include "dns/dns_switch.hpp"

namespace pulsebay {
namespace {

using Text = std::optional<std::string>;
using List = std::vector<std::string>;

// Thrown by a scripted call that never gets an answer.
struct NoAnswer : std::runtime_error {
  NoAnswer() : std::runtime_error("connection lost") {}
};

// A helper client that plays a script and writes down every call, with the thread it ran on.
class ScriptedClient : public DNSHelperClient {
 public:
  // What registration() reports. Register and unregister change it, and a test may set it directly
  // to imitate a change made outside the switch.
  HelperRegistration current = HelperRegistration::enabled;
  // Where a successful registerHelper moves the registration; after an error it counts only if it
  // is requiresApproval.
  HelperRegistration afterRegister = HelperRegistration::enabled;
  Text registerError;
  Text unregisterError;
  // Each version() call takes one answer from the front. An empty queue answers nullopt, just like
  // a queued nullopt.
  std::deque<Text> versions;  // "throw" throws NoAnswer
  Text setReply, flushReply;
  bool setThrows = false, flushThrows = false;
  std::vector<std::string> calls;
  // Filled before setThrows is looked at, so a call that throws still leaves its servers here.
  std::vector<List> sets;
  // Grows together with calls, so entry i is the thread on which calls[i] began.
  std::vector<std::thread::id> threads;

  HelperRegistration registration() override {
    note("registration");
    return current;
  }
  asio::awaitable<Text> registerHelper() override {
    co_await suspend("register");
    if (!registerError) current = afterRegister;
    // Plays a register that fails because approval is pending: the error is returned, yet the
    // registration moves on. After other errors it stays as it was.
    if (registerError && afterRegister == HelperRegistration::requiresApproval) current = afterRegister;
    co_return registerError;
  }
  asio::awaitable<Text> unregister() override {
    co_await suspend("unregister");
    // A failing unregister leaves the registration enabled, so the replacement test shows that the
    // switch registers again regardless.
    if (!unregisterError) current = HelperRegistration::notRegistered;
    co_return unregisterError;
  }
  asio::awaitable<Text> version() override {
    co_await suspend("version");
    Text answer = versions.empty() ? Text{} : versions.front();
    if (!versions.empty()) versions.pop_front();
    // An empty optional compares unequal to "throw", so a scripted nullopt passes through as an
    // answer without text.
    if (answer == "throw") throw NoAnswer();
    co_return answer;
  }
  asio::awaitable<Text> setDNS(List servers) override {
    co_await suspend("setDNS");
    sets.push_back(std::move(servers));
    if (setThrows) throw NoAnswer();
    co_return setReply;
  }
  asio::awaitable<Text> flushCache() override {
    co_await suspend("flushCache");
    if (flushThrows) throw NoAnswer();
    co_return flushReply;
  }

  // Calls other than the registration reads.
  std::vector<std::string> actions() const {
    std::vector<std::string> result;
    for (const auto& call : calls) {
      if (call != "registration") result.push_back(call);
    }
    return result;
  }

 private:
  void note(const char* call) {
    calls.emplace_back(call);
    threads.push_back(std::this_thread::get_id());
  }
  asio::awaitable<void> suspend(const char* call) {
    // Noted before suspending, so the records show the order and thread in which calls start, not
    // where they resume.
    note(call);
    co_await asio::post(asio::use_awaitable);  // really suspend, as a socket round trip would
  }
};

// Member order matters: io comes first and is destroyed last, after the switch that holds its
// executor. The probe captures this, so the object must stay where it was built.
struct Harness {
  asio::io_context io;
  std::shared_ptr<ScriptedClient> client = std::make_shared<ScriptedClient>();
  int probes = 0;
  std::unique_ptr<DNSSwitch> dnsSwitch;

  explicit Harness(HelperRegistration initial = HelperRegistration::enabled) {
    // Must be set before the switch is built, because the switch takes its starting state from the
    // registration.
    client->current = initial;
    dnsSwitch = std::make_unique<DNSSwitch>(io.get_executor(), client, [this]() -> asio::awaitable<void> {
      ++probes;
      co_return;
    });
  }

  // Starts an operation with a future as its completion token, then runs io until no work is left,
  // so get() finds the result ready. Without restart(), a second run() on the same harness would
  // return at once and leave get() waiting forever.
  template <class Start>
  Text run(Start start) {
    auto future = start(asio::use_future);
    io.run();
    io.restart();
    return future.get();
  }
  Text apply(List servers) {
    // Moving from the captured list works because run calls this lambda exactly once.
    return run([&](auto token) { return dnsSwitch->apply(std::move(servers), token); });
  }
  Text flush() {
    return run([&](auto token) { return dnsSwitch->flushCache(token); });
  }
  Text ensure() {
    return run([&](auto token) { return dnsSwitch->ensureHelper(token); });
  }
};

const std::string approval = "Approve Pulsebay's helper to switch DNS.";
const std::string notAnswering = "Pulsebay's helper isn't answering. Quit and reopen Pulsebay, then try again.";

// The io_context never runs here, so the state must be set by the constructor itself.
TEST(DNSSwitch, StartsFromTheRegistration) {
  EXPECT_EQ(Harness(HelperRegistration::notRegistered).dnsSwitch->helperState(), HelperState::notRegistered());
  EXPECT_EQ(Harness(HelperRegistration::requiresApproval).dnsSwitch->helperState(), HelperState::requiresApproval());
  EXPECT_EQ(Harness(HelperRegistration::enabled).dnsSwitch->helperState(), HelperState::ready());
}

TEST(DNSSwitch, ApplyOnAReadyHelperSetsFlushesAndProbes) {
  Harness h;
  // "1" equals HelperRequest::protocolVersion, so the helper is kept; "2" would lead to unregister
  // and register first.
  h.client->versions = {"1"};
  EXPECT_EQ(h.apply({"1.1.1.1", "2606:4700:4700::1111"}), std::nullopt);
  EXPECT_EQ(h.client->actions(), (List{"version", "setDNS", "flushCache"}));
  EXPECT_EQ(h.client->sets, (std::vector<List>{{"1.1.1.1", "2606:4700:4700::1111"}}));
  EXPECT_EQ(h.probes, 1);
  EXPECT_EQ(h.dnsSwitch->helperState(), HelperState::ready());
}

TEST(DNSSwitch, RegisteringWhenNotRegistered) {
  struct Row {
    const char* name;
    HelperRegistration afterRegister;
    Text registerError;
    Text result;
    HelperState state;
  };
  // The registration after the attempt decides, not just the reply. In the first row a pending
  // approval hides the error text; in the third, register reports success but the helper isn't
  // enabled, so the approval sentence is the result.
  const Row rows[] = {
      {"register fails, approval pending: the error is not shown", HelperRegistration::requiresApproval,
       "Authorization denied", approval, HelperState::requiresApproval()},
      {"register fails otherwise", HelperRegistration::notRegistered, "Unit file not found",
       "Couldn't install Pulsebay's helper: Unit file not found",
       HelperState::failed("Couldn't install Pulsebay's helper: Unit file not found")},
      {"register succeeds but the helper is still not enabled", HelperRegistration::notRegistered, std::nullopt,
       approval, HelperState::requiresApproval()},
      {"register succeeds and enables", HelperRegistration::enabled, std::nullopt, std::nullopt,
       HelperState::ready()},
  };
  for (const auto& row : rows) {
    Harness h(HelperRegistration::notRegistered);
    h.client->afterRegister = row.afterRegister;
    h.client->registerError = row.registerError;
    h.client->versions = {"1"};
    EXPECT_EQ(h.ensure(), row.result) << row.name;
    EXPECT_EQ(h.dnsSwitch->helperState(), row.state) << row.name;
    // The version is asked only once registering has led to an enabled helper; in the other rows
    // register is the last call.
    const bool ready = !row.result.has_value();
    EXPECT_EQ(h.client->actions(), (ready ? List{"register", "version"} : List{"register"})) << row.name;
  }
}

TEST(DNSSwitch, ApprovalPendingAsksNothingOfTheHelper) {
  Harness h(HelperRegistration::requiresApproval);
  EXPECT_EQ(h.apply({"9.9.9.9"}), approval);
  // Not even register is called, since the helper is already waiting for approval.
  EXPECT_TRUE(h.client->actions().empty());
  EXPECT_EQ(h.dnsSwitch->helperState(), HelperState::requiresApproval());
  EXPECT_EQ(h.probes, 0);
}

TEST(DNSSwitch, OutOfDateHelperIsReplacedOnce) {
  struct Row {
    const char* name;
    std::deque<Text> versions;
    Text unregisterError;
    Text result;
    HelperState state;
  };
  // A wrong version earns one replacement, and the second answer is final: "2" twice ends in
  // failure rather than a loop. All rows make the same four calls, including the one where
  // unregister reports an error.
  const Row rows[] = {
      {"answers 2, then 1", {"2", "1"}, std::nullopt, std::nullopt, HelperState::ready()},
      {"answers 2 twice", {"2", "2"}, std::nullopt, notAnswering, HelperState::failed(notAnswering)},
      {"answers 2, then nothing", {"2", std::nullopt}, std::nullopt, notAnswering, HelperState::failed(notAnswering)},
      {"a failing unregister does not stop it", {"2", "1"}, "Unit busy", std::nullopt, HelperState::ready()},
  };
  for (const auto& row : rows) {
    Harness h;
    h.client->versions = row.versions;
    h.client->unregisterError = row.unregisterError;
    EXPECT_EQ(h.ensure(), row.result) << row.name;
    EXPECT_EQ(h.dnsSwitch->helperState(), row.state) << row.name;
    EXPECT_EQ(h.client->actions(), (List{"version", "unregister", "register", "version"})) << row.name;
  }
}

TEST(DNSSwitch, HelperThatDoesNotAnswerFailsAtOnceWithoutReRegistering) {
  // An empty answer and a thrown call are the same silence. Neither triggers the replacement that
  // a wrong version does, so version is the sole action.
  for (Text silence : {Text{}, Text{"throw"}}) {
    Harness h;
    h.client->versions = {silence};
    EXPECT_EQ(h.apply({"1.1.1.1"}), notAnswering);
    EXPECT_EQ(h.client->actions(), List{"version"});
    EXPECT_EQ(h.dnsSwitch->helperState(), HelperState::failed(notAnswering));
  }
}

TEST(DNSSwitch, ApplyStopsAtTheFirstSentence) {
  Harness h;
  h.client->versions = {"1"};
  // A sentence from setDNS ends the apply before the flush, so the cache is left alone and no
  // probe runs.
  h.client->setReply = "No network service to change.";
  EXPECT_EQ(h.apply({}), "No network service to change.");
  EXPECT_EQ(h.client->actions(), (List{"version", "setDNS"}));
  EXPECT_EQ(h.probes, 0);

  Harness f;
  f.client->versions = {"1"};
  f.client->flushReply = "Couldn't flush the DNS cache: Flushing failed (exit status 1)";
  EXPECT_EQ(f.apply({"9.9.9.9"}), "Couldn't flush the DNS cache: Flushing failed (exit status 1)");
  EXPECT_EQ(f.client->actions(), (List{"version", "setDNS", "flushCache"}));
  EXPECT_EQ(f.probes, 0);
  // The helper did reply, so it still counts as ready even though the flush failed; by then the
  // servers had already been handed to setDNS.
  EXPECT_EQ(f.dnsSwitch->helperState(), HelperState::ready());
}

TEST(DNSSwitch, CallThatEndsWithoutAnAnswerIsNotTakenForSuccess) {
  Harness h;
  h.client->versions = {"1"};
  // A throw carries no reply text, so it must be told apart from the nullopt that means success.
  // It becomes the not-answering sentence and, as the flush case below shows, a failed state.
  h.client->setThrows = true;
  EXPECT_EQ(h.apply({"9.9.9.9"}), notAnswering);
  EXPECT_EQ(h.client->actions(), (List{"version", "setDNS"}));
  EXPECT_EQ(h.probes, 0);

  Harness f;
  f.client->versions = {"1"};
  f.client->flushThrows = true;
  EXPECT_EQ(f.flush(), notAnswering);
  EXPECT_EQ(f.dnsSwitch->helperState(), HelperState::failed(notAnswering));
}

TEST(DNSSwitch, FlushRunsNoProbe) {
  Harness h;
  h.client->versions = {"1"};
  EXPECT_EQ(h.flush(), std::nullopt);
  // A flush checks the version as apply does, but leaves out setDNS and the probe.
  EXPECT_EQ(h.client->actions(), (List{"version", "flushCache"}));
  EXPECT_EQ(h.probes, 0);
}

TEST(DNSSwitch, AFailedRegistrationDoesNotStopTheNextTry) {
  Harness h(HelperRegistration::notRegistered);
  h.client->registerError = "Unit file not found";
  h.client->afterRegister = HelperRegistration::notRegistered;
  EXPECT_EQ(h.apply({"9.9.9.9"}), "Couldn't install Pulsebay's helper: Unit file not found");
  // The failed state from the first try must not block the second, which registers again. The
  // version answer is queued only now because the first try never got as far as asking.
  h.client->registerError.reset();
  h.client->afterRegister = HelperRegistration::enabled;
  h.client->versions = {"1"};
  EXPECT_EQ(h.apply({"9.9.9.9"}), std::nullopt);
  EXPECT_EQ(h.probes, 1);
}

TEST(DNSSwitch, RefreshKeepsAVisibleFailureWhileEnabled) {
  Harness h;
  h.client->versions = {std::nullopt};
  EXPECT_EQ(h.ensure(), notAnswering);
  // Refreshing asks for the registration, which is still enabled and says nothing about whether
  // the helper answers, so the failure stays.
  h.dnsSwitch->refreshState();
  EXPECT_EQ(h.dnsSwitch->helperState(), HelperState::failed(notAnswering));
  h.client->current = HelperRegistration::requiresApproval;
  h.dnsSwitch->refreshState();
  EXPECT_EQ(h.dnsSwitch->helperState(), HelperState::requiresApproval());
  // The approval state has replaced the failure, so a return to enabled gives ready and doesn't
  // bring the old error back.
  h.client->current = HelperRegistration::enabled;
  h.dnsSwitch->refreshState();
  EXPECT_EQ(h.dnsSwitch->helperState(), HelperState::ready());
}

// Once the helper is ready, a stored request for approval is out of date and is hidden. Other
// errors, such as the not-answering one, stay visible in the same state.
TEST(DNSSwitch, VisibleErrorHidesOnlyTheApprovalSentenceOnceReady) {
  EXPECT_EQ(DNSSwitch::visibleError(approval, HelperState::ready()), std::nullopt);
  EXPECT_EQ(DNSSwitch::visibleError(approval, HelperState::requiresApproval()), approval);
  EXPECT_EQ(DNSSwitch::visibleError(notAnswering, HelperState::ready()), notAnswering);
  EXPECT_EQ(DNSSwitch::visibleError(std::nullopt, HelperState::notRegistered()), std::nullopt);
}

TEST(DNSSwitch, RunsOnItsOwnExecutorWhateverThreadAwaitsIt) {
  asio::io_context switchContext;
  // Keeps run() from returning before anything has been posted to the switch's context.
  auto work = asio::make_work_guard(switchContext);
  std::thread switchThread([&] { switchContext.run(); });

  auto client = std::make_shared<ScriptedClient>();
  // The wrong first version sends the switch through unregister and register too, so the thread
  // check covers those calls as well as version, setDNS and flushCache.
  client->versions = {"2", "1"};
  std::vector<std::thread::id> probeThreads;
  std::promise<std::unique_ptr<DNSSwitch>> made;
  // Built on the switch's thread because construction reads the registration, and that read is
  // among the recorded calls checked below.
  asio::post(switchContext, [&] {
    made.set_value(std::make_unique<DNSSwitch>(switchContext.get_executor(), client,
                                               [&]() -> asio::awaitable<void> {
                                                 probeThreads.push_back(std::this_thread::get_id());
                                                 co_return;
                                               }));
  });
  auto dnsSwitch = made.get_future().get();

  asio::io_context callerContext;
  // A value that is neither success nor a real sentence, so a coroutine that never finished can't
  // pass for nullopt.
  Text result = "unset";
  std::thread::id resumedOn;
  asio::co_spawn(
      callerContext,
      [&]() -> asio::awaitable<void> {
        List servers{"9.9.9.9"};
        result = co_await dnsSwitch->apply(std::move(servers), asio::use_awaitable);
        resumedOn = std::this_thread::get_id();
      },
      asio::detached);
  // Runs on the test thread until the coroutine ends, so the caller must resume here although the
  // work was done on the other thread.
  callerContext.run();

  EXPECT_EQ(result, std::nullopt);
  EXPECT_EQ(resumedOn, std::this_thread::get_id());
  // The switch thread wrote these records before apply completed, and that completion is what let
  // run() return, so reading them here needs no lock.
  ASSERT_EQ(probeThreads.size(), 1u);
  EXPECT_EQ(probeThreads[0], switchThread.get_id());
  for (auto id : client->threads) EXPECT_EQ(id, switchThread.get_id());

  // Destroys the switch on its own thread. The post must come before the guard is released, or
  // run() could return first and leave the reset undone; join then waits for it.
  asio::post(switchContext, [&] { dnsSwitch.reset(); });
  work.reset();
  switchThread.join();
}

TEST(DNSFlush, NoticeTable) {
  const auto verdict = [](std::optional<HopID> focus, HopStatus severity) {
    return std::optional<Verdict>(Verdict{"headline", std::nullopt, focus, severity});
  };
  struct Row {
    std::optional<Verdict> verdict;
    const char* text;
  };
  // Advice is added only when the verdict points at DNS and is degraded or down. A router that is
  // down, a verdict without focus and no verdict at all give the plain sentence.
  const Row rows[] = {
      {verdict(HopID::dns, HopStatus::degraded),
       "Cleared the DNS cache. That won't speed up a slow DNS server: try another one above."},
      {verdict(HopID::dns, HopStatus::down),
       "Cleared the DNS cache. That won't bring back a DNS server that isn't answering: try another one above."},
      {verdict(HopID::dns, HopStatus::healthy), "Cleared the DNS cache."},
      {verdict(HopID::dns, HopStatus::unknown), "Cleared the DNS cache."},
      {verdict(HopID::router, HopStatus::down), "Cleared the DNS cache."},
      {verdict(std::nullopt, HopStatus::degraded), "Cleared the DNS cache."},
      {std::nullopt, "Cleared the DNS cache."},
  };
  for (const auto& row : rows) EXPECT_EQ(DNSFlush::message(row.verdict), row.text);
}

}  // namespace
}  // namespace pulsebay
