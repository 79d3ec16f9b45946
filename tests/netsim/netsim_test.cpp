// Whole-network stories: each scenario file in scenarios/ stands up its simulated network, runs the
// real engine inside it and checks what the engine concludes, at the times the file gives.
//
// By hand (as root): NETSIM_SCENARIO=<file.json> NETSIM_WATCH=1 test_netsim --gtest_filter='Scenarios/*'
// runs one scenario and prints every round as it comes: time since the start, generation, verdict,
// notices, the captive-portal result, each hop's last sample and any notification posted.
// Every story prints the policy scale it runs at, and for each expectation that names the fault's
// onset, how many rounds the engine took from the fault to that conclusion.

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "engine/dns_packet.hpp"
#include "model/notification_policy.hpp"
#include "model/raw_value.hpp"
#include "netsim/netsim_engine.hpp"
#include "netsim/scenario.hpp"
#include "netsim/sim_network.hpp"
#include "netsim/sim_servers.hpp"

namespace pulsebay::netsim {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string quoted(const std::optional<std::string>& text) { return text ? "\"" + *text + "\"" : "none"; }

// The method comes from the hop's newest graph sample and not from its health. Nullopt stands for
// three cases: no graph for the hop, an empty graph, or a last sample that names no method.
std::optional<ProbeMethod> lastMethod(const EngineSnapshot& s, HopID hop) {
  const auto graph = s.graph.find(hop);
  if (graph == s.graph.end() || graph->second.empty()) return std::nullopt;
  return graph->second.back().method;
}

// What the engine concluded, in the words of the scenario files.
std::string describe(const EngineSnapshot& s, std::int64_t generation) {
  std::string text = fmt::format("  verdict: \"{}\"\n  detail: {}\n  severity: {}\n", s.verdict.headline,
                                 quoted(s.verdict.detail), rawValue(s.verdict.severity));
  text += fmt::format("  menuBar: [{}, {}, {}] {}\n", rawValue(s.menuBar.dots[0]), rawValue(s.menuBar.dots[1]),
                      rawValue(s.menuBar.dots[2]), quoted(s.menuBar.text));
  for (const auto& [hop, health] : s.hops) {
    // A hop can have a health and still no sample that names a method, so the "over" part is left
    // out when there is none.
    const auto method = lastMethod(s, hop);
    text += fmt::format("  hop {}: {}{}{} current {} loss {:.2f}\n", rawValue(hop), rawValue(health.status),
                        health.reason ? fmt::format(" ({})", rawValue(*health.reason)) : "",
                        method ? fmt::format(" over {}", rawValue(*method)) : "",
                        health.currentMs ? fmt::format("{:.1f} ms", *health.currentMs) : "-", health.lossRatio);
  }
  for (const auto& notice : s.notices) text += fmt::format("  notice: \"{}\"\n", notice.text);
  std::string servers;
  for (const auto& server : s.network.dnsServers) servers += (servers.empty() ? "" : ", ") + server;
  text += fmt::format("  captive: {}  generation: {}  gateway: {}  dns: [{}]  link: {}\n", rawValue(s.captive),
                      generation, s.network.gateway.value_or("-"), servers, s.network.link.label());
  return text;
}

// One line per round for NETSIM_WATCH: time since the start, generation, verdict, notices, the
// captive-portal result, each hop's last sample and the notification posted, if any.
std::string watchLine(double now, const EngineSnapshot& s, std::int64_t generation,
                      const std::optional<std::string>& notification) {
  std::string line = fmt::format("{:6.2f} s  gen {}  [{}] {}{}  | captive {}", now, generation,
                                 rawValue(s.verdict.severity), s.verdict.headline,
                                 s.verdict.detail ? " / " + *s.verdict.detail : "", rawValue(s.captive));
  for (const auto& [hop, samples] : s.graph) {
    if (samples.empty()) continue;
    const Sample& last = samples.back();
    // A sample without a latency is a probe that got no answer in time, and is printed as "lost".
    line += fmt::format("  | {} {}{}", rawValue(hop), last.latencyMs ? fmt::format("{:.1f} ms", *last.latencyMs) : "lost",
                        last.method ? fmt::format(" over {}", rawValue(*last.method)) : "");
  }
  for (const auto& notice : s.notices) line += fmt::format("  | notice \"{}\"", notice.text);
  if (notification) line += fmt::format("  | NOTIFICATION \"{}\"", *notification);
  return line;
}

// The parts of `checks` that `s` does not meet, one line each. `notification` is what was posted
// with `s` when it was published inside the expectation's window, and absent otherwise; `fresh`
// says whether `s` was.
std::vector<std::string> mismatches(const json& checks, const EngineSnapshot& s, std::int64_t generation,
                                    const std::optional<std::string>& notification, bool fresh) {
  // An empty result means the snapshot meets the checks. Keys that are absent are not compared, so
  // {"severity": "degraded"} judges the severity alone and lets any headline through.
  std::vector<std::string> wrong;
  const auto compare = [&](const std::string& what, const json& expected, const std::string& actual) {
    // JSON null asks for an absent value, which callers pass as "none": null against "none"
    // matches, null against "12 ms" is reported. An expected value that is neither null nor a
    // string makes get throw.
    if (expected.is_null() ? actual != "none" : expected.get<std::string>() != actual) {
      wrong.push_back(fmt::format("{}: expected {}, got {}", what, expected.dump(), actual));
    }
  };
  const auto orNone = [](const std::optional<std::string>& text) { return text.value_or("none"); };
  if (checks.contains("verdict")) compare("verdict", checks["verdict"], s.verdict.headline);
  // regex_match must cover the whole headline, so a pattern for a part of it needs ".*" on the
  // open sides.
  if (checks.contains("verdictLike") &&
      !std::regex_match(s.verdict.headline, std::regex(checks["verdictLike"].get<std::string>()))) {
    wrong.push_back(fmt::format("verdict: expected one like {}, got {}", checks["verdictLike"].dump(), s.verdict.headline));
  }
  if (checks.contains("detail")) compare("detail", checks["detail"], orNone(s.verdict.detail));
  if (checks.contains("severity")) compare("severity", checks["severity"], std::string(rawValue(s.verdict.severity)));
  if (checks.contains("captive")) compare("captive", checks["captive"], std::string(rawValue(s.captive)));
  if (checks.contains("menuBar")) {
    const json& bar = checks["menuBar"];
    if (bar.contains("dots")) {
      for (std::size_t i = 0; i < 3; ++i) {
        // at() throws when the scenario lists fewer than three dots, so a short list can't pass as
        // a partial check.
        compare(fmt::format("menu-bar dot {}", i + 1), bar["dots"].at(i), std::string(rawValue(s.menuBar.dots[i])));
      }
    }
    if (bar.contains("text")) compare("menu-bar text", bar["text"], orNone(s.menuBar.text));
  }
  if (checks.contains("hops")) {
    for (const auto& [name, expected] : checks["hops"].items()) {
      const auto hop = fromRawValue<HopID>(name);
      // An unknown hop name is an error in the scenario, not a conclusion of the engine, so it
      // throws and ends the test at once instead of being retried until the window closes.
      if (!hop) throw std::runtime_error("no hop named " + name);
      const auto health = s.hops.find(*hop);
      if (expected.is_null()) {  // the hop has no health at all
        if (health != s.hops.end()) {
          wrong.push_back(fmt::format("hop {}: expected none, got {}", name, rawValue(health->second.status)));
        }
        // Nothing further can be compared for a hop that should be absent, and `health` may be the
        // end iterator here.
        continue;
      }
      if (health == s.hops.end()) {
        wrong.push_back(fmt::format("hop {}: expected a health, got none", name));
        continue;
      }
      if (expected.contains("status")) {
        compare("hop " + name + " status", expected["status"], std::string(rawValue(health->second.status)));
      }
      if (expected.contains("reason")) {
        const auto reason = health->second.reason;
        compare("hop " + name + " reason", expected["reason"], reason ? std::string(rawValue(*reason)) : "none");
      }
      if (expected.contains("method")) {
        const auto method = lastMethod(s, *hop);
        compare("hop " + name + " method", expected["method"], method ? std::string(rawValue(*method)) : "none");
      }
    }
  }
  if (checks.contains("notices")) {
    std::vector<std::string> texts;
    for (const auto& notice : s.notices) texts.push_back(notice.text);
    // The lists are compared whole and in order: an extra notice, a missing one or a different
    // order is a mismatch, and [] asks for no notices.
    if (checks["notices"].get<std::vector<std::string>>() != texts) {
      wrong.push_back(fmt::format("notices: expected {}, got {}", checks["notices"].dump(), json(texts).dump()));
    }
  }
  if (checks.contains("dnsServers") && checks["dnsServers"].get<std::vector<std::string>>() != s.network.dnsServers) {
    wrong.push_back(fmt::format("DNS servers: expected {}, got {}", checks["dnsServers"].dump(), json(s.network.dnsServers).dump()));
  }
  // A notification belongs to one snapshot, unlike a verdict, which holds until the next. So both
  // forms need a fresh snapshot: even null, which asks that nothing was posted, is not met by a
  // snapshot from before the window.
  if (checks.contains("notification") || checks.contains("notificationLike")) {
    const std::string posted = !fresh ? "no snapshot published in the window yet" : notification ? json(*notification).dump() : "none";
    if (checks.contains("notification") &&
        (!fresh || (checks["notification"].is_null() ? notification.has_value()
                                                     : notification != checks["notification"].get<std::string>()))) {
      wrong.push_back(fmt::format("notification: expected {}, got {}", checks["notification"].dump(), posted));
    }
    if (checks.contains("notificationLike") &&
        (!fresh || !notification ||
         !std::regex_match(*notification, std::regex(checks["notificationLike"].get<std::string>())))) {
      wrong.push_back(fmt::format("notification: expected one like {}, got {}", checks["notificationLike"].dump(), posted));
    }
  }
  // The generation is compared as a number, and the -1 that stands for an unread one equals no
  // generation a scenario would sensibly name.
  if (checks.contains("generation") && checks["generation"].get<std::int64_t>() != generation) {
    wrong.push_back(fmt::format("generation: expected {}, got {}", checks["generation"].dump(), generation));
  }
  return wrong;
}

// NETSIM_SCENARIO replaces the whole list with one path, taken as given. Otherwise the list is the
// .json files of the scenarios folder; the error code makes a folder that can't be opened give an
// empty list instead of an exception.
std::vector<std::string> scenarioFiles() {
  if (const char* one = std::getenv("NETSIM_SCENARIO")) return {one};
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(PULSEBAY_TEST_DIR) / "netsim" / "scenarios", error)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path().string());
  }
  // Directory order is unspecified, so sorting keeps the order of the tests the same from run to
  // run.
  std::sort(files.begin(), files.end());
  return files;
}

// A file that can't be opened reads as empty input, which json::parse refuses with an exception,
// so a wrong path fails the test instead of running an empty story.
Scenario load(const std::string& file) {
  std::ifstream in(file);
  return Scenario::parse(json::parse(in));
}

// The parameter is the path of a scenario file.
class Scenarios : public testing::TestWithParam<std::string> {};

// Runs one story in real time. Each pass of the loop moves the network to the current time, takes
// a new snapshot if there is one, tests it against the "never" checks, then tests the latest
// snapshot against the expectations not yet met. Failures are gathered and reported only after the
// loop, so that each can show the full history.
TEST_P(Scenarios, EngineConcludesWhatTheStoryExpects) {
  const Scenario scenario = load(GetParam());
  std::string whyNot;
  auto network = SimNetwork::create(scenario, whyNot);
  // Where the simulated network can't be set up, the story is skipped with the reason given and
  // not failed.
  if (!network) GTEST_SKIP() << whyNot;
  const bool watch = std::getenv("NETSIM_WATCH") != nullptr;

  // The state of one expectation, at the same index as in scenario.expectations. An ordinary one
  // uses `met` and `wrong`, a "never" one uses `violatedAt`, and both keep in `seen` the
  // conclusion to show on failure. The initial text in `wrong` stays if no snapshot could be
  // judged within the window.
  struct Progress {
    bool met = false;
    std::vector<std::string> wrong{"no snapshot in its window"};
    std::string seen;
    std::optional<double> violatedAt;  // a "never" check: when its checks first held
  };
  std::vector<Progress> progress(scenario.expectations.size());
  std::vector<std::string> verdicts;  // the verdict each time it changed, and every notification
  std::optional<EngineSnapshot> latest;
  double latestAt = -1;
  std::optional<std::string> latestNotification;
  std::vector<double> published;  // when each snapshot was taken
  std::int64_t generation = -1;

  // The engine is declared after the network on purpose: it runs inside the network's client
  // namespace and its callback holds a bare pointer to the network, so it has to be destroyed
  // first, which the reverse order of destruction ensures.
  NetsimEngine engine(network->client(), network->resolvConf(), network->trustFolders(),
                      [sim = network.get()] { return sim->linkDNS(); });
  const HealthPolicy& policy = engine.policy();
  NotificationPolicy notifier(policy);
  notifier.enabled = true;
  std::printf("%s\n", fmt::format("{}: policy scaled by {}: a round every {} s, slow after {} s above the usual, "
                                  "degraded notified after {} s, notifications at least {} s apart",
                                  scenario.name, kPolicyScale, std::chrono::duration<double>(policy.probeInterval).count(),
                                  policy.sustain, policy.notifyOrangeAfter, policy.notifyMinGap)
                          .c_str());
  // With windows from 1 s lasting 9 s and from 4 s lasting 2 s, this becomes 10. Without "never"
  // checks it stays 0 and holds nothing up.
  double neverUntil = 0;  // the run goes on while a "never" window is open
  for (const auto& expectation : scenario.expectations) {
    if (expectation.never) neverUntil = std::max(neverUntil, expectation.after + expectation.within);
  }
  // Scenario times count from here, after the engine has been started, so the time spent on
  // setting up is not part of the story.
  const auto start = Clock::now();
  const double length = scenario.length();
  while (true) {
    const double now = std::chrono::duration<double>(Clock::now() - start).count();
    if (now > length) break;
    network->advance(now);
    // When nothing new was published, the previous snapshot stays in `latest` and is judged again
    // below, because it is still what the engine concludes.
    if (auto snapshot = engine.snapshots()->take()) {
      // Read from the scheduler's strand in a step of its own, so it is the generation at this
      // moment and not a field of the snapshot; -1 means the strand did not answer within two
      // seconds.
      generation = engine.generation();
      // The policy is asked once per snapshot and the answer kept, since the "never" checks, the
      // expectations and the printed history all have to judge the same one.
      latestNotification = notifier.notification(snapshot->verdict, snapshot->hops, snapshot->speedTestRunning,
                                                 std::chrono::system_clock::now());
      latestAt = now;
      published.push_back(now);
      const std::string line = fmt::format("{:5.1f} s  [{}] {}{}", now, rawValue(snapshot->verdict.severity),
                                           snapshot->verdict.headline,
                                           snapshot->verdict.detail ? " / " + *snapshot->verdict.detail : "");
      // The first eight characters hold the time, as in "  1.5 s ", and are left out of the
      // comparison; otherwise every round would look like a change. A notification line in between
      // makes an unchanged verdict appear again after it.
      if (verdicts.empty() || verdicts.back().substr(8) != line.substr(8)) verdicts.push_back(line);
      if (latestNotification) verdicts.push_back(fmt::format("{:5.1f} s  notification \"{}\"", now, *latestNotification));
      if (watch) std::printf("%s\n", watchLine(now, *snapshot, generation, latestNotification).c_str());
      for (std::size_t i = 0; i < progress.size(); ++i) {
        const Expectation& expectation = scenario.expectations[i];
        auto& p = progress[i];
        // Only the first violation is kept. Both ends of the window are included.
        if (!expectation.never || p.violatedAt || now < expectation.after || now > expectation.after + expectation.within) {
          continue;
        }
        // "Never" checks are tested as each snapshot arrives, as a forbidden state may last a
        // single round. An empty list of mismatches means the forbidden state is there. The
        // snapshot was taken at `now`, inside the window, so it counts as fresh.
        if (mismatches(expectation.checks, *snapshot, generation, latestNotification, true).empty()) {
          p.violatedAt = now;
          p.seen = describe(*snapshot, generation) +
                   (latestNotification ? fmt::format("  notification: \"{}\"\n", *latestNotification) : "");
        }
      }
      // The move comes last, because the lines above still read the snapshot.
      latest = std::move(snapshot);
    }
    // "Never" checks don't take part in this flag; with no other expectation it stays true and
    // neverUntil alone decides the end.
    bool allMet = true;
    for (std::size_t i = 0; i < progress.size(); ++i) {
      const Expectation& expectation = scenario.expectations[i];
      auto& p = progress[i];
      if (expectation.never) continue;
      // Once met, an expectation stays met, even if the engine's conclusion changes later in the
      // window.
      if (!p.met && latest && now >= expectation.after && now <= expectation.after + expectation.within) {
        // With a window from 4 s, a snapshot taken at 3.9 s can meet a verdict check at 4.0 s, as
        // it still stands, but its notification was posted too early to count.
        const bool fresh = latestAt >= expectation.after;
        p.wrong = mismatches(expectation.checks, *latest, generation, fresh ? latestNotification : std::nullopt, fresh);
        p.met = p.wrong.empty();
        // `wrong` and `seen` are overwritten on each pass, so a failure shows the state at the
        // last pass inside the window.
        p.seen = describe(*latest, generation);
        if (p.met && expectation.onset) {
          // Counts the snapshots taken at or after the fault, including the one that met the
          // expectation: with an onset of 2 s and snapshots at 1.9, 2.4 and 2.9 s the count is 2.
          const auto rounds = std::count_if(published.begin(), published.end(),
                                            [&](double at) { return at >= *expectation.onset; });
          std::printf("%s\n", fmt::format("{}: expectation {} met at {:.1f} s, {} rounds after the fault at {} s",
                                          scenario.name, i + 1, now, rounds, *expectation.onset)
                                  .c_str());
        }
      }
      allMet &= p.met;
    }
    // A story may end before its full length once everything is met, but not while a "never"
    // window is open, as a violation could still come.
    if (allMet && now > neverUntil) break;
    // The pause keeps the loop from spinning, and sets how finely the story's times are resolved:
    // about 20 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  std::string history;
  for (const auto& line : verdicts) history += "  " + line + "\n";
  for (const auto& action : network->actions()) history += "  network: " + action + "\n";
  // ADD_FAILURE doesn't end the test, so one run reports each expectation that failed.
  for (std::size_t i = 0; i < progress.size(); ++i) {
    const Expectation& expectation = scenario.expectations[i];
    if (expectation.never) {
      if (!progress[i].violatedAt) continue;
      ADD_FAILURE() << scenario.name << ": expectation " << i + 1 << " (never " << expectation.checks.dump()
                    << " from " << expectation.after << " s to " << expectation.after + expectation.within
                    << " s) broken at " << fmt::format("{:.1f}", *progress[i].violatedAt) << " s by:\n"
                    << progress[i].seen << "verdicts as they changed:\n"
                    << history;
      continue;
    }
    if (progress[i].met) continue;
    std::string wrong;
    for (const auto& line : progress[i].wrong) wrong += "  " + line + "\n";
    ADD_FAILURE() << scenario.name << ": expectation " << i + 1 << " " << expectation.checks.dump() << " not met\n"
                  << wrong << "the engine concluded, at the end of the window:\n"
                  << progress[i].seen << "verdicts as they changed:\n"
                  << history;
  }
}

// gtest accepts only letters, digits and underscores in a parameter name, so "dns-slow.json"
// becomes "dns_slow". Two files whose names differ only in replaced characters would get the same
// name, which gtest refuses.
std::string testName(const testing::TestParamInfo<std::string>& info) {
  std::string name = std::filesystem::path(info.param).stem().string();
  for (char& c : name) {
    // isalnum is undefined for negative values, which a plain char can hold for bytes above 127;
    // hence the cast.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// The files are listed while gtest registers its tests, so NETSIM_SCENARIO has to be set before
// the program starts.
INSTANTIATE_TEST_SUITE_P(Scenarios, Scenarios, testing::ValuesIn(scenarioFiles()), testName);
// With no scenario files the suite has no tests, which gtest would otherwise report as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Scenarios);

// The scenario format itself, without a network.
TEST(ScenarioFormat, ReadsPhasesEventsAndExpectations) {
  const auto scenario = Scenario::parse(json::parse(R"({
    "name": "DNS slow after 2 s", "router": {"ping": false},
    "dns": {"answers": {"www.netsim.test": "203.0.113.99"}, "phases": [{"for": 2, "delayMs": 12}, {"delayMs": 180}]},
    "events": [{"at": 5, "link": "down"}, {"at": 1, "gateway": "198.51.100.254"}, {"at": 6, "carrier": "lost"}],
    "expect": [{"after": 4, "verdict": "DNS is slow: 180 ms, usually 12 ms."}]})"));
  EXPECT_FALSE(scenario.router.at(0).ping);
  // Setting one key leaves the others at their defaults.
  EXPECT_TRUE(scenario.router.at(0).tcp);
  // A phase covers its start but not its end: the first lasts from 0 up to 2 s, so 1.9 still gives
  // 12 ms and 2 already gives 180. The last phase has no "for" and goes on without end.
  EXPECT_EQ(scenario.dns.at(1.9).delayMs, 12);
  EXPECT_EQ(scenario.dns.at(2).delayMs, 180);
  EXPECT_EQ(scenario.dns.at(100).delayMs, 180);
  EXPECT_EQ(scenario.dnsAnswers.at("www.netsim.test"), "203.0.113.99");
  ASSERT_EQ(scenario.events.size(), 3u);
  // The file lists the events at 5, 1 and 6 s; after sorting, the gateway change at 1 s comes
  // first, then the link at 5 s and the carrier at 6 s.
  EXPECT_EQ(scenario.events[0].gateway, "198.51.100.254");  // in time order
  EXPECT_EQ(scenario.events[1].linkUp, false);
  EXPECT_EQ(scenario.events[2].carrier, false);
  EXPECT_EQ(scenario.length(), 7);
}

TEST(ScenarioFormat, ReadsResolversPerPhaseAndNeverChecks) {
  const auto scenario = Scenario::parse(json::parse(R"({
    "name": "x", "router": {"phases": [{"for": 1}, {"forwardLoss": 0.3, "jitterMs": 2}]},
    "dns": {"phases": [{"for": 2, "answers": {"*.Nowhere.netsim.test": "203.0.113.99"}}, {"truncated": true}]},
    "dns2": {"rcode": "servfail"}, "vpn": {"phases": [{"for": 3}, {"for": 2, "silent": true}, {"delayMs": 150}]},
    "tls": "intercepted",
    "events": [{"at": 1, "tunnel": "up", "split": true, "tunnelDNS": ["203.0.113.54"]}, {"at": 5, "tunnel": "gone"}],
    "expect": [{"after": 1, "within": 9, "never": {"severity": "degraded", "notificationLike": ".*"}},
               {"after": 4, "onset": 2, "notification": "Router is not responding."}]})"));
  EXPECT_EQ(scenario.router.at(2).forwardLoss, 0.3);
  EXPECT_EQ(scenario.router.at(2).jitterMs, 2);
  // The file spells the zone "*.Nowhere.netsim.test"; parsing turns it to lower case, so the
  // lookup uses the lower-case key.
  EXPECT_EQ(scenario.dns.at(0).answers.at("*.nowhere.netsim.test"), "203.0.113.99");  // names without case
  EXPECT_TRUE(scenario.dns.at(2).truncated);
  EXPECT_EQ(scenario.dns2.at(0).rcode, "servfail");
  // The durations add up: the silent phase starts after the first 3 s and lasts 2 s, so 3 falls
  // inside it and 5 is already in the phase with the delay.
  EXPECT_TRUE(scenario.vpn.at(3).silent);
  EXPECT_EQ(scenario.vpn.at(5).delayMs, 150);
  EXPECT_EQ(scenario.tlsIntercepted, true);
  ASSERT_EQ(scenario.events.size(), 2u);
  EXPECT_EQ(scenario.events[0].tunnelUp, true);
  EXPECT_TRUE(scenario.events[0].split);
  EXPECT_EQ(scenario.events[0].tunnelDNS, std::vector<std::string>{"203.0.113.54"});
  EXPECT_EQ(scenario.events[1].tunnelUp, false);
  EXPECT_FALSE(scenario.events[1].split);
  ASSERT_EQ(scenario.expectations.size(), 2u);
  EXPECT_TRUE(scenario.expectations[0].never);
  // The contents of "never" are unwrapped into `checks`, so the same comparison serves both kinds
  // and only the flag tells how to read its result.
  EXPECT_EQ(scenario.expectations[0].checks, json::parse(R"({"severity": "degraded", "notificationLike": ".*"})"));
  EXPECT_FALSE(scenario.expectations[1].never);
  EXPECT_EQ(scenario.expectations[1].onset, 2);
  EXPECT_EQ(scenario.length(), 10);  // a "never" window is part of the run
}

TEST(ScenarioFormat, RefusesWhatWouldTestNothing) {
  for (const char* text : {
           R"({"name": "x", "expect": []})",
           R"({"name": "x", "dns": {"delay": 5}, "expect": [{"after": 1}]})",
           R"({"name": "x", "expect": [{"after": 1, "verdcit": "Healthy"}]})",
           R"({"name": "x", "internet": {"loss": 20}, "expect": [{"after": 1}]})",
           R"({"name": "x", "portal": {"page": "login"}, "expect": [{"after": 1}]})",
           R"({"name": "x", "events": [{"at": 1, "carrier": "gone"}], "expect": [{"after": 2, "severity": "down"}]})",
           R"({"name": "x", "router": {"forwardLoss": 2}, "expect": [{"after": 1}]})",
           R"({"name": "x", "internet": {"jitterMs": -3}, "expect": [{"after": 1}]})",
           R"({"name": "x", "dns3": {}, "expect": [{"after": 1}]})",
           R"({"name": "x", "tls": "broken", "expect": [{"after": 1}]})",
           R"({"name": "x", "events": [{"at": 1, "tunnel": "down"}], "expect": [{"after": 1}]})",
           R"({"name": "x", "events": [{"at": 1, "tunnel": "gone", "split": true}], "expect": [{"after": 1}]})",
           R"({"name": "x", "events": [{"at": 1, "tunnelDNS": ["203.0.113.54"]}], "expect": [{"after": 1}]})",
           R"({"name": "x", "expect": [{"after": 1, "never": {}}]})",
           R"({"name": "x", "expect": [{"after": 1, "never": {"sevrity": "down"}}]})",
           R"({"name": "x", "expect": [{"after": 1, "severity": "healthy", "never": {"severity": "down"}}]})",
       }) {
    // Only std::runtime_error counts. The JSON library's own exceptions derive from std::exception
    // directly, so a text that is broken JSON, or a value of the wrong type that only the library
    // rejects, would fail this check.
    EXPECT_THROW(Scenario::parse(json::parse(text)), std::runtime_error) << text;
  }
}

// A query for `name` (type A, recursion desired) with id 0x1234.
std::vector<unsigned char> query(const std::string& name, std::uint16_t type = DNSPacket::typeA) {
  // The id is fixed so that a test can look for its high byte, 0x12, at the start of the reply.
  return DNSPacket::query(0x1234, name, type);
}

// Builds replies directly from query bytes, without sockets, and reads them at fixed places in the
// DNS header: flags in bytes 2 and 3, the low byte of the answer count in byte 7.
TEST(SimulatedDNS, AnswersByNameRcodeAndInvention) {
  const std::map<std::string, std::string> answers{{"www.netsim.test", "203.0.113.80"}};
  struct Case {
    const char* name;
    std::uint16_t type;
    Phase phase;
    int rcode;
    int answerCount;
  };
  Phase servfail;
  servfail.rcode = "servfail";
  Phase invent;
  invent.invent = true;
  Phase probeZone;  // rewrites only names under one zone
  probeZone.answers = {{"*.nowhere.netsim.test", "203.0.113.99"}};
  Phase truncated;
  truncated.truncated = true;
  const Case cases[] = {
      {"WWW.netsim.test", 1, {}, 0, 1},      // names are matched without case
      {"www.netsim.test", 28, {}, 0, 0},     // no AAAA: an empty answer
      {"x.nowhere.test", 1, {}, 3, 0},       // unknown: NXDOMAIN
      {"x.nowhere.test", 1, invent, 0, 1},   // a rewriting resolver invents one
      {"www.netsim.test", 1, servfail, 2, 0},
      {"a1b2.nowhere.netsim.test", 1, probeZone, 0, 1},  // a name under the zone
      {"nowhere.netsim.test", 1, probeZone, 3, 0},       // the zone itself is not under it
      {"x.elsewhere.test", 1, probeZone, 3, 0},          // other names stay honest
      {"www.netsim.test", 1, truncated, 0, 0},
  };
  for (const auto& c : cases) {
    const auto reply = SimServers::dnsReply(query(c.name, c.type), c.phase, answers);
    // The header is 12 bytes long; a shorter reply must end the test here, before the lines below
    // index into it.
    ASSERT_GE(reply.size(), 12u) << c.name;
    EXPECT_EQ(reply[0], 0x12);
    EXPECT_EQ(reply[2] & 0x80, 0x80) << "an answer";
    EXPECT_EQ(reply[2] & 0x01, 0x01) << "recursion desired is kept";
    // The result code is the low four bits of the byte: 0 for success, 2 for SERVFAIL, 3 for
    // NXDOMAIN.
    EXPECT_EQ(reply[3] & 0x0f, c.rcode) << c.name;
    EXPECT_EQ(reply[7], c.answerCount) << c.name;
  }
  const auto found = SimServers::dnsReply(query("www.netsim.test"), {}, answers);
  // An A record ends with its four address bytes, and the single answer is the last thing in the
  // reply, so the address is found without parsing the record.
  EXPECT_EQ(std::vector<unsigned char>(found.end() - 4, found.end()), (std::vector<unsigned char>{203, 0, 113, 80}));
  // Three bytes are less than a DNS header, so there is no id to answer to and the reply is empty.
  EXPECT_TRUE(SimServers::dnsReply({1, 2, 3}, {}, answers).empty());
  EXPECT_EQ(SimServers::dnsReply(query("www.netsim.test"), truncated, answers)[2] & 0x02, 0x02) << "truncated";
  EXPECT_EQ(found[2] & 0x02, 0) << "whole";
  Phase own;  // a phase's own answers come before the ones of every phase
  own.answers = {{"www.netsim.test", "203.0.113.81"}};
  const auto moved = SimServers::dnsReply(query("www.netsim.test"), own, answers);
  // The shared table ends in 80 and the phase's own in 81, so the last byte tells which one was
  // used.
  EXPECT_EQ(moved.back(), 81);
}

}  // namespace
}  // namespace pulsebay::netsim

namespace pulsebay::netsim {
namespace {

TEST(SimulatedPings, EchoRepliesKeepIdentifierSequenceAndPayload) {
  // An IPv4 header of 20 bytes, then an echo request with identifier 0x0102, sequence 7, payload "abc".
  std::vector<unsigned char> packet(20, 0);
  // 0x45 means version 4 and a header of five 32-bit words, so the echo request starts at byte 20.
  packet[0] = 0x45;
  const std::vector<unsigned char> request{8, 0, 0, 0, 0x01, 0x02, 0, 7, 'a', 'b', 'c'};
  packet.insert(packet.end(), request.begin(), request.end());
  const auto reply = SimServers::echoReply(packet.data(), packet.size());
  ASSERT_EQ(reply.size(), request.size());
  EXPECT_EQ(reply[0], 0) << "an echo reply";
  // The first four bytes are left out because they have to differ: the type changes from 8 to 0,
  // and the checksum with it.
  EXPECT_TRUE(std::equal(reply.begin() + 4, reply.end(), request.begin() + 4));
  std::uint32_t sum = 0;  // a correct checksum makes the one's-complement sum all ones
  // The reply has 11 bytes, so the last one is padded with a zero: 'c' counts as 0x6300. The words
  // besides the checksum add up to 0xc56b, so the checksum must be 0x3a94 to bring the sum to
  // 0xffff.
  for (std::size_t i = 0; i < reply.size(); i += 2) sum += (reply[i] << 8) + (i + 1 < reply.size() ? reply[i + 1] : 0);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  EXPECT_EQ(sum, 0xffffu);

  // Byte 20 is the ICMP type; 0 turns the request into a reply, and answering replies could keep
  // two hosts echoing each other for ever.
  packet[20] = 0;  // an echo reply is not answered
  EXPECT_TRUE(SimServers::echoReply(packet.data(), packet.size()).empty());
  EXPECT_TRUE(SimServers::echoReply(packet.data(), 24).empty());
}

}  // namespace
}  // namespace pulsebay::netsim
