/*
 * Drives DNSController with a fake helper, a scripted encryption check and a clock that the tests
 * move by hand. Requests run through runOnMain until they finish, whereas the check is started by
 * updateEncryptionCheck and needs spin() before its result can be seen. Settings live in a real
 * file in a scratch folder, and a second store on the same path shows what was written. The sink
 * for problem lines is set on its class, not on an object, so the tests that replace it reset it
 * at their end.
 */
#include "controllers/dns_controller.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "controllers/main_thread_executor.hpp"
#include "controllers/settings_store.hpp"
#include "platform/problem_lines.hpp"
#include "fake_dns_helper_client.hpp"
#include "run_on_main.hpp"
#include "support/scratch_dir.hpp"

namespace pulsebay::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeDNSHelperClient;
using testing::Gate;
using testing::runOnMain;
using List = std::vector<std::string>;

const std::string flushedMessage = "Cleared the DNS cache.";

// The encrypted-DNS check, answered by the test: each server's checks wait at its gate.
struct ScriptedCheck {
  // Filled before the gate is passed, so a check that is still held already counts as asked.
  std::vector<std::string> asked;
  std::map<std::string, bool> answers;
  std::map<std::string, std::shared_ptr<Gate>> gates;

  // A coroutine keeps its parameters alive but not the captures of a lambda. The lambda therefore
  // isn't one itself and hands everything to run() as parameters.
  DNSController::EncryptionCheck function() {
    return [this](std::string server) -> asio::awaitable<bool> { return run(this, std::move(server)); };
  }
  static asio::awaitable<bool> run(ScriptedCheck* self, std::string server) {
    self->asked.push_back(server);
    // A server without a gate gets a null pointer from the map and goes straight on.
    if (auto gate = self->gates[server]) co_await gate->pass();
    // A server without an answer counts as not encrypted, since the map adds a false for it.
    co_return self->answers[server];
  }
};

// The defaults give tests one fixed network; passing another interface makes it a different
// network for the same server.
NetworkSnapshot network(std::vector<std::string> dns, std::optional<std::string> primary = "eth0",
                        std::optional<std::string> gateway = "192.168.1.1") {
  NetworkSnapshot snapshot;
  snapshot.link = LinkState::ethernet();
  snapshot.primaryInterface = std::move(primary);
  snapshot.gateway = std::move(gateway);
  snapshot.dnsServers = std::move(dns);
  return snapshot;
}

class DNSControllerTest : public ::testing::Test {
 protected:
  std::unique_ptr<DNSController> make() {
    // The clock is read through the fixture at each call, so changing `now` takes effect on a
    // controller that already exists.
    auto controller = std::make_unique<DNSController>(helper, settings, check.function(), [this] { return now; });
    // Uses a static coroutine for the same reason as ScriptedCheck: the fixture is passed as a
    // parameter, not captured by a coroutine.
    controller->setProbeNow([this]() -> asio::awaitable<void> { return countProbe(this); });
    return controller;
  }
  static asio::awaitable<void> countProbe(DNSControllerTest* self) {
    ++self->probes;
    co_return;
  }
  // Runs the event loop for 20 ms, both to let a check answer and to give an unwanted one time to
  // show itself.
  void spin() { QTest::qWait(20); }

  test_support::ScratchDir dir;
  // Needs the scratch folder's path, so `dir` has to be declared before it.
  SettingsStore settings{dir.path() / "settings.json"};
  std::shared_ptr<FakeDNSHelperClient> helper = std::make_shared<FakeDNSHelperClient>();
  ScriptedCheck check;
  Date now = Date(std::chrono::seconds(1'800'000'000));
  int probes = 0;
};

TEST_F(DNSControllerTest, StartsFromTheSavedListAndTheHelpersRegistration) {
  // Saved before make(), because the controller reads the list when it is built.
  settings.setStringList(SettingsStore::customDNSKey, {"198.51.100.53"});
  helper->current = HelperRegistration::requiresApproval;
  auto dns = make();
  EXPECT_EQ(dns->customServers(), List{"198.51.100.53"});
  EXPECT_EQ(dns->helperState(), HelperState::requiresApproval());
  EXPECT_FALSE(dns->switching() || dns->flushing() || dns->encrypted());
  EXPECT_EQ(dns->lastError(), std::nullopt);
}

TEST_F(DNSControllerTest, ASuccessfulSwitchSetsTheServersProbesAndClearsTheLastError) {
  auto dns = make();
  // The helper's text is the result of the request and is also kept as lastError; no reply means
  // success.
  helper->setReply = "Couldn't change DNS: the system didn't allow it.";
  EXPECT_EQ(runOnMain(dns->select(DNSSelection::provider(DNSProviderID::quad9))), helper->setReply);
  EXPECT_EQ(dns->lastError(), helper->setReply);
  EXPECT_EQ(probes, 0) << "a failed switch asks for no probe";

  helper->setReply.reset();
  // Set up after the failed switch, so its changes aren't counted among the two expected below.
  QSignalSpy switching(dns.get(), &DNSController::switchingChanged);
  EXPECT_EQ(runOnMain(dns->select(DNSSelection::router())), std::nullopt);
  EXPECT_EQ(dns->lastError(), std::nullopt);
  EXPECT_EQ(helper->sets.back(), List{}) << "the router's DNS is the empty list";
  EXPECT_EQ(helper->flushes, 1);
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(switching.count(), 2) << "on, then off";
  EXPECT_FALSE(dns->switching());
  EXPECT_EQ(dns->helperState(), HelperState::ready());
}

// Such a selection sends nothing to the helper and doesn't even turn the switching state on.
TEST_F(DNSControllerTest, SelectingOtherChangesNothing) {
  auto dns = make();
  QSignalSpy anything(dns.get(), &DNSController::switchingChanged);
  EXPECT_EQ(runOnMain(dns->select(DNSSelection::other({"198.51.100.9"}))), std::nullopt);
  EXPECT_TRUE(helper->sets.empty());
  EXPECT_EQ(anything.count(), 0);
}

TEST_F(DNSControllerTest, OneRequestAtATimeAndAListSavedMeanwhileIsKept) {
  auto dns = make();
  auto gate = std::make_shared<Gate>();
  // Holds the first request inside the helper, so that the following ones arrive while it is under
  // way.
  helper->hold = gate;
  // The outer optional tells whether the request has finished, the inner one whether it gave an
  // error.
  std::optional<OptionalText> first;
  asio::co_spawn(mainThreadExecutor(), dns->select(DNSSelection::provider(DNSProviderID::cloudflare)),
                 [&](std::exception_ptr, OptionalText error) { first = error; });
  // The spawned request needs the event loop to get going; without this wait the next request
  // could be the first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dns->switching(); }, 5000));

  // A request that is turned away gives no error, so its result looks the same as success. The
  // helper's counts below tell them apart.
  EXPECT_EQ(runOnMain(dns->select(DNSSelection::provider(DNSProviderID::google))), std::nullopt);
  EXPECT_EQ(runOnMain(dns->flushCache(std::nullopt)), std::nullopt);
  const List saved{"198.51.100.1", "2001:db8::1"};
  EXPECT_EQ(runOnMain(dns->select(DNSSelection::custom(saved))), std::nullopt);
  EXPECT_EQ(helper->sets.size(), 1u) << "only the first request reached the helper";
  EXPECT_EQ(helper->flushes, 0);
  EXPECT_EQ(dns->customServers(), saved) << "the list is kept although its switch was ignored";
  // A fresh store on the same path shows that the list reached the file and not only memory.
  EXPECT_EQ(SettingsStore(settings.path()).stringList(SettingsStore::customDNSKey), saved);

  gate->open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, 5000));
  EXPECT_EQ(*first, std::nullopt);
  EXPECT_EQ(helper->sets, (std::vector<List>{{"1.1.1.1", "1.0.0.1", "2606:4700:4700::1111", "2606:4700:4700::1001"}}));
  EXPECT_FALSE(dns->switching());
}

TEST_F(DNSControllerTest, ACustomListIsSavedEvenWhenItsSwitchFails) {
  auto dns = make();
  helper->setReply = "No network service to change.";
  const List list{"198.51.100.53"};
  // The list is saved whatever the helper replies, so a failed switch doesn't cost the user what
  // was typed.
  EXPECT_EQ(runOnMain(dns->select(DNSSelection::custom(list))), helper->setReply);
  EXPECT_EQ(dns->customServers(), list);
  EXPECT_EQ(SettingsStore(settings.path()).stringList(SettingsStore::customDNSKey), list);
  EXPECT_EQ(dns->lastError(), helper->setReply);
}

TEST_F(DNSControllerTest, FlushNoticeFitsTheVerdictAndAFailureLeavesOnlyTheError) {
  auto dns = make();
  // The verdict blames DNS itself, which is what adds the second sentence to the notice. Without a
  // verdict the plain message is given further down.
  Verdict slowDNS{"DNS is slow.", std::nullopt, HopID::dns, HopStatus::degraded};
  EXPECT_EQ(runOnMain(dns->flushCache(slowDNS)), std::nullopt);
  EXPECT_EQ(dns->flushNotice(),
            "Cleared the DNS cache. That won't speed up a slow DNS server: try another one above.");
  EXPECT_EQ(probes, 0) << "a flush asks for no probe";

  // A notice from the earlier flush is still standing here, and the failure has to remove it.
  helper->flushReply = "Couldn't flush the DNS cache: exit status 1";
  EXPECT_EQ(runOnMain(dns->flushCache(std::nullopt)), helper->flushReply);
  EXPECT_EQ(dns->flushNotice(), std::nullopt);
  EXPECT_EQ(dns->lastError(), helper->flushReply);

  helper->flushReply.reset();
  EXPECT_EQ(runOnMain(dns->flushCache(std::nullopt)), std::nullopt);
  EXPECT_EQ(dns->flushNotice(), flushedMessage);
  EXPECT_EQ(dns->lastError(), std::nullopt);
  runOnMain(dns->select(DNSSelection::router()));
  EXPECT_EQ(dns->flushNotice(), std::nullopt) << "a switch clears the notice";
}

TEST_F(DNSControllerTest, RefreshDropsTheApprovalSentenceOnceTheHelperIsReady) {
  // The registration is changed after the controller is built, so the switch has to read it anew
  // and can't rely on the state from the start.
  helper->current = HelperRegistration::notRegistered;
  auto dns = make();
  // Installed, not yet approved.
  helper->current = HelperRegistration::requiresApproval;
  EXPECT_EQ(runOnMain(dns->select(DNSSelection::router())), std::string(DNSSwitch::approvalMessage));
  EXPECT_EQ(dns->helperState(), HelperState::requiresApproval());

  // The approval is still pending, so refreshing must not drop the sentence yet.
  dns->refresh();
  EXPECT_EQ(dns->lastError(), std::string(DNSSwitch::approvalMessage)) << "still waiting";
  helper->current = HelperRegistration::enabled;
  dns->refresh();
  EXPECT_EQ(dns->helperState(), HelperState::ready());
  EXPECT_EQ(dns->lastError(), std::nullopt);

  // The helper is ready now, so a refresh that cleared lastError without looking at its text would
  // show here.
  helper->setReply = "No network service to change.";
  runOnMain(dns->select(DNSSelection::router()));
  dns->refresh();
  EXPECT_EQ(dns->lastError(), helper->setReply) << "other sentences stay";
}

TEST_F(DNSControllerTest, EncryptionCheckRunsOncePerKeyWhenConfirmed) {
  auto dns = make();
  check.answers["1.1.1.1"] = true;
  dns->updateEncryptionCheck(network({"1.1.1.1"}));
  spin();
  EXPECT_TRUE(dns->encrypted());
  // The same network and server again, already confirmed: the number of checks has to stay at 1.
  dns->updateEncryptionCheck(network({"1.1.1.1"}));
  spin();
  EXPECT_EQ(check.asked.size(), 1u);

  // The interface is part of the key, so the same server on "wlan0" has to be checked anew.
  dns->updateEncryptionCheck(network({"1.1.1.1"}, "wlan0"));
  // Read before the event loop runs, so this shows that the flag falls at once and not with the
  // new result.
  EXPECT_FALSE(dns->encrypted()) << "another network: not known until checked";
  spin();
  EXPECT_TRUE(dns->encrypted());
  EXPECT_EQ(check.asked.size(), 2u);

  runOnMain(dns->select(DNSSelection::provider(DNSProviderID::cloudflare)));
  EXPECT_TRUE(dns->encrypted()) << "a switch leaves the flag to the next check";
  // The key is the same as before the switch and was confirmed, so a third check can come only
  // from the restarted schedule.
  dns->updateEncryptionCheck(network({"1.1.1.1"}, "wlan0"));
  spin();
  EXPECT_EQ(check.asked.size(), 3u) << "the switch restarted the schedule";
}

// No answer is scripted, so each check gives false. The first wait is 60 seconds, so the second
// check comes at 60 and not at 59. The next wait is 120 seconds, so at 179 seconds from the start,
// 119 after the second check, nothing is asked.
TEST_F(DNSControllerTest, EncryptionCheckBacksOffWhileItFails) {
  auto dns = make();
  const auto net = network({"9.9.9.9"});
  dns->updateEncryptionCheck(net);
  spin();
  EXPECT_EQ(check.asked.size(), 1u);
  now += 59s;
  dns->updateEncryptionCheck(net);
  spin();
  EXPECT_EQ(check.asked.size(), 1u);
  now += 1s;
  dns->updateEncryptionCheck(net);
  spin();
  EXPECT_EQ(check.asked.size(), 2u);
  now += 119s;
  dns->updateEncryptionCheck(net);
  spin();
  EXPECT_EQ(check.asked.size(), 2u) << "the wait doubled";
}

TEST_F(DNSControllerTest, NoDNSServersClearsTheFlagAndRestartsTheSchedule) {
  auto dns = make();
  check.answers["1.1.1.1"] = true;
  dns->updateEncryptionCheck(network({"1.1.1.1"}));
  spin();
  ASSERT_TRUE(dns->encrypted());
  // An empty list has no server to make a key from. It also forgets the confirmed one, or the same
  // server below would not be checked again.
  dns->updateEncryptionCheck(network({}));
  EXPECT_FALSE(dns->encrypted());
  dns->updateEncryptionCheck(network({"1.1.1.1"}));
  spin();
  EXPECT_EQ(check.asked.size(), 2u);
  EXPECT_TRUE(dns->encrypted());
}

TEST_F(DNSControllerTest, AResultForAnEarlierKeyChangesNothing) {
  auto dns = make();
  check.answers["1.1.1.1"] = true;
  auto slow = std::make_shared<Gate>();
  check.gates["1.1.1.1"] = slow;
  dns->updateEncryptionCheck(network({"1.1.1.1"}));
  spin();
  // Makes another key current while the first check still waits at its gate.
  dns->updateEncryptionCheck(network({"9.9.9.9"}));  // answers false at once
  spin();
  // Set up after the second check has ended, so it sees nothing but what the late result causes.
  QSignalSpy changes(dns.get(), &DNSController::encryptedChanged);
  slow->open();
  spin();
  EXPECT_FALSE(dns->encrypted());
  EXPECT_EQ(changes.count(), 0);
}

TEST_F(DNSControllerTest, PropertiesReadThroughQtsPropertySystem) {
  auto dns = make();
  helper->setReply = "No network service to change.";
  runOnMain(dns->select(DNSSelection::custom({"198.51.100.1"})));
  // A value of another type would come back from value() as an empty default, so the comparison
  // with a real text also checks the property's type.
  EXPECT_EQ(dns->property("lastError").value<OptionalText>(), helper->setReply);
  EXPECT_EQ(dns->property("customServers").value<OptionalServerList>(), List{"198.51.100.1"});
  EXPECT_EQ(dns->property("helperState").value<HelperState>(), HelperState::ready());
  EXPECT_EQ(dns->property("switching").toBool(), false);
}

TEST(DesignatedResolverCheck, RunsOnTheNetworkThreadAndResumesOnTheMainThread) {
  asio::io_context network;
  // Keeps run() from returning on the other thread before there is work for it.
  auto work = asio::make_work_guard(network);
  std::thread engine([&] { network.run(); });
  auto check = DNSController::designatedResolverCheck(network.get_executor());
  auto task = [&]() -> asio::awaitable<bool> {
    // The text is no address, so the answer is false; what matters here is the thread the
    // coroutine goes on with afterwards.
    const bool offered = co_await check("not an address");
    EXPECT_TRUE(onMainThread());
    co_return offered;
  };
  EXPECT_FALSE(runOnMain(task()));
  // Without the guard run() returns once its work is done, and join() would otherwise wait for
  // ever.
  work.reset();
  engine.join();
}

TEST(EncryptionCheckKey, JoinsInterfaceGatewayAndServer) {
  EXPECT_EQ(encryptionCheckKey(network({"1.1.1.1"}), "1.1.1.1"), "eth0|192.168.1.1|1.1.1.1");
  EXPECT_EQ(encryptionCheckKey(network({"1.1.1.1"}, "eth0", std::nullopt), "1.1.1.1"), "eth0||1.1.1.1");
  EXPECT_EQ(encryptionCheckKey(network({"1.1.1.1"}, std::nullopt), "1.1.1.1"), "|192.168.1.1|1.1.1.1");
}

TEST_F(DNSControllerTest, DisplayReadsTheSelectionBackWithTheSavedList) {
  auto dns = make();
  dns->saveCustomServers({"198.51.100.1"});
  auto net = network({"198.51.100.1"});
  // The manual servers equal the saved list, and the selection is read back as that custom list.
  net.manualDNSServers = {"198.51.100.1"};
  const auto display = dns->display(net);
  EXPECT_EQ(display.selection, DNSSelection::custom({"198.51.100.1"}));
  EXPECT_EQ(display.helper, HelperState::ready());
  EXPECT_FALSE(display.switching);

  QSignalSpy saved(dns.get(), &DNSController::customServersChanged);
  dns->saveCustomServers({"198.51.100.1"});
  EXPECT_EQ(saved.count(), 0) << "the same list again tells nobody";
}

TEST_F(DNSControllerTest, AListThatCantBeSavedIsNotKeptAndTheCauseIsGiven) {
  // The failed save below is intended, so its problem line is swallowed.
  ProblemLines::setSinkForTesting([](std::string_view) {});
  auto dns = make();
  dns->saveCustomServers({"198.51.100.1"});
  std::filesystem::remove(settings.path());
  // A folder in the file's place makes the next save fail.
  std::filesystem::create_directories(settings.path());
  QSignalSpy saved(dns.get(), &DNSController::customServersChanged);
  dns->saveCustomServers({"198.51.100.2"});
  EXPECT_EQ(dns->customServers(), List{"198.51.100.1"}) << "the list shown is the one saved";
  EXPECT_EQ(saved.count(), 0);
  ASSERT_TRUE(dns->saveError().has_value());
  // rfind with position 0 looks at the start only, so this asks whether the text begins with the
  // sentence and the path.
  EXPECT_EQ(dns->saveError()->rfind("Couldn't save " + settings.path().string(), 0), 0u) << *dns->saveError();

  // Removes the folder, so that the same save now succeeds and clears the error.
  std::filesystem::remove(settings.path());
  dns->saveCustomServers({"198.51.100.2"});
  EXPECT_EQ(dns->saveError(), std::nullopt);
  EXPECT_EQ(dns->customServers(), List{"198.51.100.2"});
  ProblemLines::setSinkForTesting({});
}

TEST_F(DNSControllerTest, SavedEntriesAreCheckedOnLoadAndTheLeftOutSaidOnceWithTheFileKept) {
  std::vector<std::string> lines;
  // Has to be in place before the controller is built, since the saved list is checked in its
  // constructor.
  ProblemLines::setSinkForTesting([&](std::string_view line) { lines.emplace_back(line); });
  const std::string file =
      R"({"PulsebayCustomDNS": ["1.1.1.1\nnameserver 6.6.6.6", "\u001b[31mX\u202eabc", "9.9.9.9"]})"
      "\n";
  dir.write("settings.json", file);
  SettingsStore store(dir.path() / "settings.json");
  DNSController dns(helper, store, check.function());

  EXPECT_EQ(dns.customServers(), List{"9.9.9.9"});
  ASSERT_EQ(lines.size(), 1u);
  // The refused entries are quoted in plain form: the line break became a space, and the escape
  // and direction characters are gone. The notice therefore stays on one line.
  const std::string sentence = "Left out of the custom DNS servers in " + store.path().string() +
                               ": \u201C1.1.1.1 nameserver 6.6.6.6\u201D isn't an IP address. \u201C[31mXabc\u201D "
                               "isn't an IP address. The file is left as it is.";
  EXPECT_EQ(dns.customServersNotice(), sentence);
  // The line has a prefix ending in ": " before the sentence, so only its end is compared.
  EXPECT_TRUE(lines[0].ends_with(": " + sentence)) << lines[0];
  std::ifstream kept(store.path(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), file) << "the file is kept";

  // A list saved from the page replaces what was read; the sentence goes with it.
  QSignalSpy changed(&dns, &DNSController::customServersChanged);
  // The list is the same as the one in use, yet the change is announced, because the notice goes
  // away with it. No second problem line is written.
  dns.saveCustomServers({"9.9.9.9"});
  EXPECT_EQ(dns.customServersNotice(), std::nullopt);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(lines.size(), 1u);
  ProblemLines::setSinkForTesting({});
}

// 800 KB of entries that are no addresses, under the file's size cap: one short line names six,
// counts the rest and keeps the limit's sentence; the file stays as it is.
TEST_F(DNSControllerTest, AFileFullOfRefusedEntriesIsSaidInOneShortLine) {
  std::vector<std::string> lines;
  ProblemLines::setSinkForTesting([&](std::string_view line) { lines.emplace_back(line); });
  std::string file = R"({"PulsebayCustomDNS":[)";
  // Each round adds 4 bytes, 800,000 in all. Six of the 200,000 refused entries are named, which
  // leaves the 199,994 of the notice.
  for (int i = 0; i < 200'000; ++i) file += R"("x",)";
  // Nine valid addresses, one more than the limit, so eight are kept and the limit's sentence is
  // added. The last one closes the list.
  for (int i = 1; i <= 9; ++i) file += "\"192.0.2." + std::to_string(i) + (i < 9 ? "\"," : "\"]}");
  dir.write("settings.json", file);
  SettingsStore store(dir.path() / "settings.json");
  DNSController dns(helper, store, check.function());

  ASSERT_TRUE(dns.customServers().has_value());
  EXPECT_EQ(dns.customServers()->size(), 8u);
  ASSERT_EQ(lines.size(), 1u);
  // The file's size must not carry over into the line: what is quoted is limited, and the rest is
  // a number.
  EXPECT_LT(lines[0].size(), 500u);
  ASSERT_TRUE(dns.customServersNotice().has_value());
  EXPECT_TRUE(lines[0].ends_with(*dns.customServersNotice()));
  EXPECT_TRUE(dns.customServersNotice()->ends_with(
      "\u201Cx\u201D isn't an IP address. \u2026 and 199,994 more. Use at most 8 addresses. The file is left as it is."))
      << *dns.customServersNotice();
  std::ifstream kept(store.path(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), file) << "the file is kept";
  ProblemLines::setSinkForTesting({});
}

TEST_F(DNSControllerTest, ASavedListWithNothingValidIsNoList) {
  ProblemLines::setSinkForTesting([](std::string_view) {});
  // One list has nothing but a refused entry and the other is empty from the start; both have to
  // read as absent, not as an empty list.
  for (const char* file : {R"({"PulsebayCustomDNS": ["dns.example"]})", R"({"PulsebayCustomDNS": []})"}) {
    dir.write("settings.json", file);
    SettingsStore store(dir.path() / "settings.json");
    DNSController dns(helper, store, check.function());
    EXPECT_EQ(dns.customServers(), std::nullopt) << file;
  }
  ProblemLines::setSinkForTesting({});
}

}  // namespace
}  // namespace pulsebay::app
