/*
 * Runs single probe rounds against a scripted network and scripted probes, and checks what each
 * round asked, what it put into the graph and how the slower checks are spaced. Most tests call
 * runRound() through onStrand() instead of starting the loop, and move `now` by hand, so a check
 * falls due only when the test lets time pass. Changes to the scripted network or answers take
 * effect in the next round. The probes keep a running list of calls, so the counts add up over the
 * rounds of a test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "scheduler_fixture.hpp"

namespace pulsebay::testing {
namespace {

using RoundTest = SchedulerFixture;

TEST_F(RoundTest, RouterIsTriedOverTCPWhenItIgnoresPings) {
  struct Case {
    const char* what;
    std::optional<double> echo;
    std::optional<double> connect;
    std::optional<double> latency;
    std::optional<ProbeMethod> method;
  };
  // The method is filled in only when TCP stood in for the ping. With a ping of 2.0 and a connect
  // of 7.0 the sample is 2.0 without a method; with the ping silent it is 7.0 marked tcp.
  const Case cases[] = {
      {"answers pings", 2.0, 7.0, 2.0, std::nullopt},
      {"answers TCP only", std::nullopt, 7.0, 7.0, ProbeMethod::tcp},
      {"answers neither", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Every row needs a fresh scheduler and call list: the checks read the first router sample and
    // expect at most one TCP call.
    SetUp();
    probes->pingAnswers.erase(routerAddress);
    if (c.echo) probes->pingAnswers[routerAddress] = *c.echo;
    if (c.connect) probes->tcpAnswers[routerAddress] = *c.connect;
    const auto snapshot = onStrand(scheduler->runRound());
    ASSERT_TRUE(snapshot) << c.what;
    const Sample sample = snapshot->graph.at(HopID::router).at(0);
    EXPECT_EQ(sample.latencyMs, c.latency) << c.what;
    EXPECT_EQ(sample.method, c.method) << c.what;
    EXPECT_EQ(probes->count("tcp " + routerAddress + ":80"), c.echo ? 0 : 1) << c.what;
  }
}

TEST_F(RoundTest, TheLocalGatewayIsTheRouterBehindAVPN) {
  NetworkSnapshot vpn = wiredNetwork();
  vpn.primaryInterface = "tun0";
  vpn.vpnInterface = "tun0";
  vpn.linkInterface = "eth0";
  // The gateway that wiredNetwork() sets stays in the snapshot, so the counts below show that
  // localGateway is preferred to it.
  vpn.localGateway = "198.51.100.2";
  network->snapshot = vpn;
  probes->pingAnswers["198.51.100.2"] = 4.0;
  const auto snapshot = onStrand(scheduler->runRound());
  EXPECT_EQ(probes->count("ping 198.51.100.2"), 1);
  EXPECT_EQ(probes->count("ping " + routerAddress), 0);
  EXPECT_EQ(snapshot->graph.at(HopID::router).at(0).latencyMs, 4.0);
}

TEST_F(RoundTest, WithoutGatewayOrDNSServersThoseHopsHaveNoSamples) {
  NetworkSnapshot bare = wiredNetwork();
  bare.gateway.reset();
  bare.dnsServers.clear();
  network->snapshot = bare;
  probes->captive = CaptiveResult::open;
  // The first round only learns that the portal is open, and the TLS check follows in the second.
  for (int round = 0; round < 2; ++round) {
    const auto snapshot = onStrand(scheduler->runRound());
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(snapshot->graph.contains(HopID::router));
    EXPECT_FALSE(snapshot->graph.contains(HopID::dns));
    EXPECT_EQ(snapshot->hops.at(HopID::router).status, HopStatus::unknown);
    EXPECT_EQ(snapshot->dnsFullLookup, FullLookup::notYet());
    now += 2s;
  }
  EXPECT_EQ(probes->count("query"), 0);
  EXPECT_EQ(probes->count("rewrite"), 0);
  EXPECT_EQ(probes->count("interception"), 1);  // the open portal still allows the TLS check
}

TEST_F(RoundTest, WithoutAPrimaryInterfaceNothingIsRecorded) {
  network->snapshot = NetworkSnapshot::empty();
  const auto snapshot = onStrand(scheduler->runRound());
  ASSERT_TRUE(snapshot);
  // A snapshot is still returned, but without an interface there is no network to keep a history
  // for.
  EXPECT_TRUE(scheduler->store().histories().empty());
  EXPECT_TRUE(snapshot->graph.empty());
  EXPECT_EQ(snapshot->hops.at(HopID::internet).status, HopStatus::unknown);
}

TEST_F(RoundTest, InternetLatencyIsTheMedianOfTheAnswers) {
  struct Case {
    std::vector<std::optional<double>> answers;
    std::optional<double> latency;
  };
  // With two answers the median is their mean, (10 + 30) / 2 = 20. With three it is the middle one
  // after sorting: 5, 7, 50 gives 7. Missing answers are left out and not counted as slow, and
  // only three missing answers give no latency.
  const Case cases[] = {
      {{10.0, std::nullopt, 30.0}, 20.0},
      {{50.0, 5.0, 7.0}, 7.0},
      {{std::nullopt, std::nullopt, 9.0}, 9.0},
      {{std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) {
    for (std::size_t i = 0; i < 3; ++i) {
      // Answers stay from row to row, so a missing one has to be erased.
      probes->pingAnswers.erase(internetAddresses[i]);
      if (c.answers[i]) probes->pingAnswers[internetAddresses[i]] = *c.answers[i];
    }
    EXPECT_EQ(onStrand(scheduler->probeInternet()), c.latency);
  }
  // The last row left all three addresses silent, so a whole round now records a lost sample.
  const auto snapshot = onStrand(scheduler->runRound());
  EXPECT_TRUE(snapshot->graph.at(HopID::internet).at(0).isLost());
}

TEST_F(RoundTest, InternetTimesMeasuredOverTCPAreMarkedSo) {
  for (const bool refused : {false, true}) {
    SetUp();
    probes->refusePings = refused;
    const auto snapshot = onStrand(scheduler->runRound());
    ASSERT_TRUE(snapshot);
    const Sample sample = snapshot->graph.at(HopID::internet).at(0);
    EXPECT_FALSE(sample.isLost());
    // A refused ping still leads to a time, and the sample says that it was taken over TCP.
    EXPECT_EQ(sample.method, refused ? std::optional(ProbeMethod::tcp) : std::nullopt);
  }
}

TEST_F(RoundTest, APortalInTheWayIsRecheckedAtGrowingIntervals) {
  probes->captive = CaptiveResult::captive;
  // The gaps are 2, 4, 8, 16 and 32 s, then 60 s instead of 64, and 60 s from there on. The next
  // check would be at 242 s, beyond the 190 s covered here.
  EXPECT_EQ(captiveCheckTimes(190), (std::vector<int>{0, 2, 6, 14, 30, 62, 122, 182}));
  EXPECT_EQ(probes->count("interception"), 0);
  EXPECT_EQ(probes->count("rewrite"), 0);
}

TEST_F(RoundTest, AnOpenResultResetsTheBackOff) {
  probes->captive = CaptiveResult::captive;
  captiveCheckTimes(30);  // checks at 0, 2, 6, 14 and 30: the next would be at 62
  probes->captive = CaptiveResult::open;
  // The helper has left the clock at 32 s, one step after its last round, so this makes 62 s, when
  // the next check is due.
  now += 30s;
  onStrand(scheduler->runRound());  // 62 s: the portal is gone
  // Five checks found the portal and the sixth found it gone.
  EXPECT_EQ(probes->count("captive"), 6);

  // Nothing changes: no more checks. Then the internet goes down: checked at once, and a portal
  // found now is rechecked after 2 s, not after 60.
  probes->captive = CaptiveResult::captive;
  // The probe would answer captive by now, but an open result isn't questioned while the network
  // and the internet hop stay as they are.
  EXPECT_EQ(captiveCheckTimes(10), std::vector<int>{});
  for (const auto& address : internetAddresses) probes->pingAnswers.erase(address);
  // Times count from the start of this call. The first check comes 6 s into the outage, and the
  // gaps of 2 and 4 s after it show the back-off starting over.
  EXPECT_EQ(captiveCheckTimes(12), (std::vector<int>{6, 8, 12}));
}

TEST_F(RoundTest, TLSAndRewriteChecksFollowAnOpenPortalOncePerGeneration) {
  for (int round = 0; round < 3; ++round) {
    onStrand(scheduler->runRound());
    now += 2s;
  }
  EXPECT_EQ(probes->count("captive"), 1);
  EXPECT_EQ(probes->count("interception"), 1);
  EXPECT_EQ(probes->count("rewrite " + resolverA), 1);
  // From here on both probes would report trouble, but nothing shows until a check is run again.
  probes->interception = InterceptionResult::intercepted;
  probes->rewrite = DNSRewriteResult::rewritten;

  // A new first DNS server repeats only the rewrite check.
  NetworkSnapshot newResolver = wiredNetwork();
  newResolver.dnsServers = {resolverB};
  network->snapshot = newResolver;
  auto snapshot = onStrand(scheduler->runRound());
  EXPECT_EQ(probes->count("rewrite " + resolverB), 1);
  EXPECT_EQ(probes->count("interception"), 1);
  // A single notice also proves that the TLS check wasn't repeated, since its new answer would
  // have added a second.
  EXPECT_EQ(snapshot->notices.size(), 1u);  // the rewriting resolver

  // Another network: old results aren't shown, the portal comes first, then the other two.
  network->snapshot = otherNetwork();
  // The new network's first round asks only about the portal. The TLS check waits for that result
  // and runs one round later, so both notices appear then.
  now += 2s;
  snapshot = onStrand(scheduler->runRound());
  EXPECT_TRUE(snapshot->notices.empty());
  EXPECT_EQ(probes->count("captive"), 2);
  EXPECT_EQ(probes->count("interception"), 1);
  now += 2s;
  snapshot = onStrand(scheduler->runRound());
  EXPECT_EQ(probes->count("interception"), 2);
  EXPECT_EQ(snapshot->notices.size(), 2u);
}

TEST_F(RoundTest, UncachedLookupRunsEveryThirtySecondsUnderTheZone) {
  std::vector<int> lookups;
  const Date start = now;
  for (int t = 0; t <= 62; t += 2) {
    // Remembering the length of the call list limits the search below to the calls of this round.
    const auto before = probes->calls.size();
    const auto snapshot = onStrand(scheduler->runRound());
    for (auto i = before; i < probes->calls.size(); ++i) {
      const std::string& call = probes->calls[i];
      // The lookup is told from the regular DNS question by its name: a label of 16 hex digits
      // under lookup.test.
      if (std::regex_match(call, std::regex("query 198\\.51\\.100\\.53 [0-9a-f]{16}\\.lookup\\.test"))) {
        lookups.push_back(int(duration_cast<seconds>(now - start).count()));
      }
    }
    // Rounds without a lookup go on showing the last answer.
    EXPECT_EQ(snapshot->dnsFullLookup, FullLookup::answered(8.0));
    now += 2s;
  }
  EXPECT_EQ(lookups, (std::vector<int>{0, 30, 60}));

  // A new network makes the lookup due at once, and its silence gives noAnswer, not the notYet of
  // a lookup that never ran.
  probes->queryAnswers.clear();
  network->snapshot = otherNetwork();
  const auto snapshot = onStrand(scheduler->runRound());
  EXPECT_EQ(snapshot->dnsFullLookup, FullLookup::noAnswer());
  EXPECT_TRUE(snapshot->graph.at(HopID::dns).at(0).isLost());
}

TEST_F(RoundTest, LinkDownGivesALostLinkSample) {
  NetworkSnapshot down = wiredNetwork();
  down.link = LinkState::down();
  network->snapshot = down;
  const auto snapshot = onStrand(scheduler->runRound());
  EXPECT_TRUE(snapshot->graph.at(HopID::link).at(0).isLost());
  network->snapshot = wiredNetwork();
  now += 2s;
  // A link that is up is recorded as 0.0 ms, which is distinct from a lost sample.
  EXPECT_EQ(onStrand(scheduler->runRound())->graph.at(HopID::link).back().latencyMs, 0.0);
}

TEST_F(RoundTest, TraceHoldsTheRoundsEventsInOrder) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("pulsebay-round-" + std::to_string(::getpid()) + ".jsonl");
  // The recorder has to be set before make(), which builds the scheduler that will write to it.
  recorder = std::make_shared<TraceRecorder>(path.string());
  make();
  onStrand(scheduler->runRound());
  now += 2s;
  onStrand(scheduler->runRound());
  scheduler->pause();
  // Polling between pause() and close() lets the gap event reach the file.
  poll();
  recorder->close();

  std::ifstream file(path);
  std::vector<std::string> kinds;
  std::vector<TraceEvent> events;
  for (std::string line; std::getline(file, line);) {
    events.push_back(TraceEvent::decode(line));
    // Each line starts with {" and the kind, so the kind runs from index 2 to the next quote: a
    // line starting {"gap" gives gap.
    kinds.push_back(line.substr(2, line.find('"', 2) - 2));
  }
  std::filesystem::remove(path);
  // The first round writes seven events. The second writes five, because network and probes aren't
  // repeated while they stay the same. The pause adds the gap.
  EXPECT_EQ(kinds, (std::vector<std::string>{"network", "probes", "sample", "sample", "sample", "sample", "link",
                                             "sample", "sample", "sample", "sample", "link", "gap"}));
  // The clock moved 2 s between the rounds, so the first round's events carry now - 2s and the gap
  // carries now.
  EXPECT_EQ(events[0], TraceEvent::network(wiredNetwork().key(), now - 2s));
  EXPECT_EQ(events[1], TraceEvent::probes({"routerTCP"}, now - 2s));
  EXPECT_EQ(events[3], TraceEvent::sample(Sample{HopID::router, now - 2s, 2.0, SampleTag::normal, std::nullopt},
                                          *wiredNetwork().key()));
  EXPECT_EQ(events.back(), TraceEvent::gap(now));
}

}  // namespace
}  // namespace pulsebay::testing
