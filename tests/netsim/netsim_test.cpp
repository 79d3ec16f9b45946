// Whole-network stories: each scenario file in scenarios/ stands up its simulated network, runs the
// real engine inside it and checks what the engine concludes, at the times the file gives.
//
// By hand (as root): NETSIM_SCENARIO=<file.json> NETSIM_WATCH=1 test_netsim --gtest_filter='Scenarios/*'
// runs one scenario and prints every snapshot's verdict as it comes.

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

// The parts of `checks` that `s` does not meet, one line each.
std::vector<std::string> mismatches(const json& checks, const EngineSnapshot& s, std::int64_t generation) {
  std::vector<std::string> wrong;
  const auto compare = [&](const std::string& what, const json& expected, const std::string& actual) {
    if (expected.is_null() ? actual != "none" : expected.get<std::string>() != actual) {
      wrong.push_back(fmt::format("{}: expected {}, got {}", what, expected.dump(), actual));
    }
  };
  const auto orNone = [](const std::optional<std::string>& text) { return text.value_or("none"); };
  if (checks.contains("verdict")) compare("verdict", checks["verdict"], s.verdict.headline);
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
        compare(fmt::format("menu-bar dot {}", i + 1), bar["dots"].at(i), std::string(rawValue(s.menuBar.dots[i])));
      }
    }
    if (bar.contains("text")) compare("menu-bar text", bar["text"], orNone(s.menuBar.text));
  }
  if (checks.contains("hops")) {
    for (const auto& [name, expected] : checks["hops"].items()) {
      const auto hop = fromRawValue<HopID>(name);
      if (!hop) throw std::runtime_error("no hop named " + name);
      const auto health = s.hops.find(*hop);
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
    if (checks["notices"].get<std::vector<std::string>>() != texts) {
      wrong.push_back(fmt::format("notices: expected {}, got {}", checks["notices"].dump(), json(texts).dump()));
    }
  }
  if (checks.contains("dnsServers") && checks["dnsServers"].get<std::vector<std::string>>() != s.network.dnsServers) {
    wrong.push_back(fmt::format("DNS servers: expected {}, got {}", checks["dnsServers"].dump(), json(s.network.dnsServers).dump()));
  }
  if (checks.contains("generation") && checks["generation"].get<std::int64_t>() != generation) {
    wrong.push_back(fmt::format("generation: expected {}, got {}", checks["generation"].dump(), generation));
  }
  return wrong;
}

std::vector<std::string> scenarioFiles() {
  if (const char* one = std::getenv("NETSIM_SCENARIO")) return {one};
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(PULSEBAY_TEST_DIR) / "netsim" / "scenarios", error)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

Scenario load(const std::string& file) {
  std::ifstream in(file);
  return Scenario::parse(json::parse(in));
}

class Scenarios : public testing::TestWithParam<std::string> {};

TEST_P(Scenarios, EngineConcludesWhatTheStoryExpects) {
  const Scenario scenario = load(GetParam());
  std::string whyNot;
  auto network = SimNetwork::create(scenario, whyNot);
  if (!network) GTEST_SKIP() << whyNot;
  const bool watch = std::getenv("NETSIM_WATCH") != nullptr;

  struct Progress {
    bool met = false;
    std::vector<std::string> wrong{"no snapshot in its window"};
    std::string seen;
  };
  std::vector<Progress> progress(scenario.expectations.size());
  std::vector<std::string> verdicts;  // the verdict each time it changed
  std::optional<EngineSnapshot> latest;
  std::int64_t generation = -1;

  NetsimEngine engine(network->client(), network->resolvConf());
  const auto start = Clock::now();
  const double length = scenario.length();
  while (true) {
    const double now = std::chrono::duration<double>(Clock::now() - start).count();
    if (now > length) break;
    network->advance(now);
    if (auto snapshot = engine.snapshots()->take()) {
      generation = engine.generation();
      const std::string line = fmt::format("{:5.1f} s  [{}] {}{}", now, rawValue(snapshot->verdict.severity),
                                           snapshot->verdict.headline,
                                           snapshot->verdict.detail ? " / " + *snapshot->verdict.detail : "");
      if (verdicts.empty() || verdicts.back().substr(8) != line.substr(8)) verdicts.push_back(line);
      if (watch) std::printf("%s\n", line.c_str());
      latest = std::move(snapshot);
    }
    bool allMet = true;
    for (std::size_t i = 0; i < progress.size(); ++i) {
      const Expectation& expectation = scenario.expectations[i];
      auto& p = progress[i];
      if (!p.met && latest && now >= expectation.after && now <= expectation.after + expectation.within) {
        p.wrong = mismatches(expectation.checks, *latest, generation);
        p.met = p.wrong.empty();
        p.seen = describe(*latest, generation);
      }
      allMet &= p.met;
    }
    if (allMet) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  for (std::size_t i = 0; i < progress.size(); ++i) {
    if (progress[i].met) continue;
    std::string history;
    for (const auto& line : verdicts) history += "  " + line + "\n";
    for (const auto& action : network->actions()) history += "  network: " + action + "\n";
    std::string wrong;
    for (const auto& line : progress[i].wrong) wrong += "  " + line + "\n";
    ADD_FAILURE() << scenario.name << ": expectation " << scenario.expectations[i].checks.dump() << " not met\n"
                  << wrong << "the engine concluded, at the end of the window:\n"
                  << progress[i].seen << "verdicts as they changed:\n"
                  << history;
  }
}

std::string testName(const testing::TestParamInfo<std::string>& info) {
  std::string name = std::filesystem::path(info.param).stem().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Scenarios, testing::ValuesIn(scenarioFiles()), testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Scenarios);

// The scenario format itself, without a network.
TEST(ScenarioFormat, ReadsPhasesEventsAndExpectations) {
  const auto scenario = Scenario::parse(json::parse(R"({
    "name": "DNS slow after 2 s", "router": {"ping": false},
    "dns": {"answers": {"www.netsim.test": "203.0.113.99"}, "phases": [{"for": 2, "delayMs": 12}, {"delayMs": 180}]},
    "events": [{"at": 5, "link": "down"}, {"at": 1, "gateway": "198.51.100.254"}, {"at": 6, "carrier": "lost"}],
    "expect": [{"after": 4, "verdict": "DNS is slow: 180 ms, usually 12 ms."}]})"));
  EXPECT_FALSE(scenario.router.at(0).ping);
  EXPECT_TRUE(scenario.router.at(0).tcp);
  EXPECT_EQ(scenario.dns.at(1.9).delayMs, 12);
  EXPECT_EQ(scenario.dns.at(2).delayMs, 180);
  EXPECT_EQ(scenario.dns.at(100).delayMs, 180);
  EXPECT_EQ(scenario.dnsAnswers.at("www.netsim.test"), "203.0.113.99");
  ASSERT_EQ(scenario.events.size(), 3u);
  EXPECT_EQ(scenario.events[0].gateway, "198.51.100.254");  // in time order
  EXPECT_EQ(scenario.events[1].linkUp, false);
  EXPECT_EQ(scenario.events[2].carrier, false);
  EXPECT_EQ(scenario.length(), 7);
}

TEST(ScenarioFormat, RefusesWhatWouldTestNothing) {
  for (const char* text : {
           R"({"name": "x", "expect": []})",
           R"({"name": "x", "dns": {"delay": 5}, "expect": [{"after": 1}]})",
           R"({"name": "x", "expect": [{"after": 1, "verdcit": "Healthy"}]})",
           R"({"name": "x", "internet": {"loss": 20}, "expect": [{"after": 1}]})",
           R"({"name": "x", "portal": {"page": "login"}, "expect": [{"after": 1}]})",
           R"({"name": "x", "events": [{"at": 1, "carrier": "gone"}], "expect": [{"after": 2, "severity": "down"}]})",
       }) {
    EXPECT_THROW(Scenario::parse(json::parse(text)), std::runtime_error) << text;
  }
}

// A query for `name` (type A, recursion desired) with id 0x1234.
std::vector<unsigned char> query(const std::string& name, std::uint16_t type = DNSPacket::typeA) {
  return DNSPacket::query(0x1234, name, type);
}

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
  const Case cases[] = {
      {"WWW.netsim.test", 1, {}, 0, 1},      // names are matched without case
      {"www.netsim.test", 28, {}, 0, 0},     // no AAAA: an empty answer
      {"x.nowhere.test", 1, {}, 3, 0},       // unknown: NXDOMAIN
      {"x.nowhere.test", 1, invent, 0, 1},   // a rewriting resolver invents one
      {"www.netsim.test", 1, servfail, 2, 0},
  };
  for (const auto& c : cases) {
    const auto reply = SimServers::dnsReply(query(c.name, c.type), c.phase, answers);
    ASSERT_GE(reply.size(), 12u) << c.name;
    EXPECT_EQ(reply[0], 0x12);
    EXPECT_EQ(reply[2] & 0x80, 0x80) << "an answer";
    EXPECT_EQ(reply[2] & 0x01, 0x01) << "recursion desired is kept";
    EXPECT_EQ(reply[3] & 0x0f, c.rcode) << c.name;
    EXPECT_EQ(reply[7], c.answerCount) << c.name;
  }
  const auto found = SimServers::dnsReply(query("www.netsim.test"), {}, answers);
  EXPECT_EQ(std::vector<unsigned char>(found.end() - 4, found.end()), (std::vector<unsigned char>{203, 0, 113, 80}));
  EXPECT_TRUE(SimServers::dnsReply({1, 2, 3}, {}, answers).empty());
}

}  // namespace
}  // namespace pulsebay::netsim

namespace pulsebay::netsim {
namespace {

TEST(SimulatedPings, EchoRepliesKeepIdentifierSequenceAndPayload) {
  // An IPv4 header of 20 bytes, then an echo request with identifier 0x0102, sequence 7, payload "abc".
  std::vector<unsigned char> packet(20, 0);
  packet[0] = 0x45;
  const std::vector<unsigned char> request{8, 0, 0, 0, 0x01, 0x02, 0, 7, 'a', 'b', 'c'};
  packet.insert(packet.end(), request.begin(), request.end());
  const auto reply = SimServers::echoReply(packet.data(), packet.size());
  ASSERT_EQ(reply.size(), request.size());
  EXPECT_EQ(reply[0], 0) << "an echo reply";
  EXPECT_TRUE(std::equal(reply.begin() + 4, reply.end(), request.begin() + 4));
  std::uint32_t sum = 0;  // a correct checksum makes the one's-complement sum all ones
  for (std::size_t i = 0; i < reply.size(); i += 2) sum += (reply[i] << 8) + (i + 1 < reply.size() ? reply[i + 1] : 0);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  EXPECT_EQ(sum, 0xffffu);

  packet[20] = 0;  // an echo reply is not answered
  EXPECT_TRUE(SimServers::echoReply(packet.data(), packet.size()).empty());
  EXPECT_TRUE(SimServers::echoReply(packet.data(), 24).empty());
}

}  // namespace
}  // namespace pulsebay::netsim
