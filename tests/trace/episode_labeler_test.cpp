/*
 * Checks the path from a recorded trace to a readable report: samples become ticks with a cause,
 * ticks are grouped into episodes and runs, short blips are merged, and phases get lines of
 * evidence that the report prints. Helpers turn a pattern string into events two seconds apart and
 * label them with one fixed policy in UTC, so expected times follow from character positions.
 * Later stages are also called directly with hand-built ticks, phases and episodes, which lets a
 * failure point at one stage. Expected texts must match byte for byte, including non-breaking
 * hyphens and dashes.
 */
#include <gtest/gtest.h>

#include "trace/episode_labeler.hpp"
#include "trace_story.hpp"

namespace pulsebay {
namespace {

using namespace story;
using namespace EpisodeLabeler;
using C = TroubleCause;
using K = SystemMark::Kind;

const HealthPolicy& policy() { return HealthPolicy::standard(); }
const TimeZone utc = TimeZone::utc();

// One round per character every 2 s from 0: 'L' internet lost, 'D' DNS lost, 'R' router lost
// (the rest answering), 'X' DNS and internet lost, 'W' link lost, '.' every hop answering,
// ' ' no samples at all.
std::vector<TraceEvent> rounds(const std::string& pattern, double from = 0) {
  std::vector<TraceEvent> events;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Time comes from the position, so a blank leaves a gap in the trace instead of moving later
    // rounds forward. In "L L" the second loss is still at 4 s.
    const double t = from + 2.0 * double(i);
    const char c = pattern[i];
    if (c == ' ') continue;
    const bool pastRouter = c == 'X';
    round(events, t, c == 'R' ? lost : 3.0, c == 'D' || pastRouter ? lost : 10.0, c == 'L' || pastRouter ? lost : 20.0,
          c == 'W' ? lost : 0.0);
  }
  return events;
}

// By default the log counts as read and holds no marks, which is what lets the labeler rule out
// Wi‑Fi trouble. Pass false to test a trace without the log.
std::vector<Episode> labelled(const std::vector<TraceEvent>& events, const std::vector<SystemMark>& marks = {},
                              bool logRead = true) {
  return label(events, marks, policy(), logRead, 2, utc);
}

// An episode needs three lossy ticks in a row and closes once calm has lasted 6 s after the last
// of them. In "LLL..." trouble ends at 4 s and the tick at 10 s closes it, but the end stays at 4
// because trailing calm is cut. In "LLL..L" the calm is too short, so both calm ticks count among
// the 6 rounds.
TEST(EpisodeLabeler, StretchesCloseAfterSustainWithoutTrouble) {
  struct Case {
    const char* pattern;
    int episodes;
    double start, end;
    int rounds;  // of the first phase
  } cases[] = {
      {"..LLL....", 1, 4, 8, 3},      // three lossy ticks, then 6 s calm: ends at the third
      {"..LL.....", 0, 0, 0, 0},      // two are not enough
      {"LLL..L", 1, 0, 10, 6},        // calm ticks 2 and 4 s after trouble stay when trouble follows
      {"LLL...", 1, 0, 4, 3},         // calm tick 6 s after: closed, trailing calm cut off
      {"LLL..", 1, 0, 4, 3},          // calm ticks at the end are cut at closing
      {"..LLL", 1, 4, 8, 3},          // a trace that ends in trouble
      {"LL..LL", 0, 0, 0, 0},         // losses must be consecutive
      {"LLL...LLL", 2, 0, 4, 3},      // two episodes
  };
  for (const auto& c : cases) {
    const auto episodes = labelled(rounds(c.pattern));
    // A wrong count ends the whole test here, since the checks below index the first episode. Rows
    // that expect no episode carry placeholder zeros that are not compared.
    ASSERT_EQ(int(episodes.size()), c.episodes) << c.pattern;
    if (episodes.empty()) continue;
    EXPECT_EQ(episodes[0].start, at(c.start)) << c.pattern;
    EXPECT_EQ(episodes[0].end, at(c.end)) << c.pattern;
    EXPECT_EQ(episodes[0].phases.at(0).rounds, c.rounds) << c.pattern;
  }
}

TEST(EpisodeLabeler, RunsAndBlipMerging) {
  // Causes by letter; '.' a calm tick.
  const auto ticksOf = [](std::string pattern) {
    std::vector<Tick> result;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      // A calm tick keeps its cause unset.
      Tick t;
      t.time = at(2.0 * double(i));
      if (pattern[i] == 'A') t.cause = C::routerSilent;
      if (pattern[i] == 'B') t.cause = C::dnsOnly;
      if (pattern[i] == 'C') t.cause = C::internetSlow;
      result.push_back(t);
    }
    return result;
  };
  // The letter is taken from a run's first tick. A blip is swallowed by the run before it, so a
  // merged run still shows the cause it began with. A run that started with a calm tick would
  // wrongly print as C, so patterns must start with trouble.
  const auto describe = [](const std::vector<EpisodeLabeler::Run>& runs) {
    std::string text;
    for (const EpisodeLabeler::Run& run : runs) {
      if (!text.empty()) text += ",";
      text += run.front().cause == C::routerSilent ? "A" : run.front().cause == C::dnsOnly ? "B" : "C";
      text += std::to_string(run.size());
    }
    return text;
  };
  // Calm ticks join the run before them, so "AA.ABB" splits into A4 and B2. A blip is a run with a
  // single trouble tick between two runs of the same cause; "ABC" has different neighbours and
  // "AB" has none on the right, so both stay. In "ABACA" the first merge gives A3,C1,A1, which
  // makes C a blip in turn and ends as A5.
  struct Case {
    const char* pattern;
    const char* runs;
    const char* merged;
  } cases[] = {
      {"AA.ABB", "A4,B2", "A4,B2"},
      {"ABA", "A1,B1,A1", "A3"},
      {"AB.A", "A1,B2,A1", "A4"},  // the calm tick stays with the blip
      {"ABC", "A1,B1,C1", "A1,B1,C1"},
      {"ABBA", "A1,B2,A1", "A1,B2,A1"},  // two trouble ticks are not a blip
      {"ABACA", "A1,B1,A1,C1,A1", "A5"},  // merging steps back and merges again
      {"AB", "A1,B1", "A1,B1"},
  };
  for (const auto& c : cases) {
    const auto split = runs(ticksOf(c.pattern));
    EXPECT_EQ(describe(split), c.runs) << c.pattern;
    EXPECT_EQ(describe(mergeBlips(split)), c.merged) << c.pattern;
  }
}

TEST(EpisodeLabeler, CauseTotals) {
  const auto phase = [](C cause, int rounds) {
    LabelledPhase p;
    p.cause = cause;
    p.rounds = rounds;
    return p;
  };
  Episode e;
  e.phases = {phase(C::routerSilent, 4), phase(C::dnsOnly, 4), phase(C::dnsOnly, 1)};
  // Phases with the same cause are added up before sorting: DNS has 4 + 1 = 5 rounds and passes
  // the router's 4, though the router came first.
  EXPECT_EQ(e.causeTotals(), (std::vector<std::pair<C, int>>{{C::dnsOnly, 5}, {C::routerSilent, 4}}));
  e.phases = {phase(C::routerSlow, 3), phase(C::dnsSlow, 3), phase(C::wifiDropped, 1)};
  // On equal totals the order of the phases does not decide: the slow router came first but is
  // listed second.
  EXPECT_EQ(e.causeTotals(), (std::vector<std::pair<C, int>>{{C::dnsSlow, 3}, {C::routerSlow, 3}, {C::wifiDropped, 1}}));
}

const std::string wifiRuledOut =
    "Wi\u2011Fi dropping: this computer stayed connected (no link-down or roam in the system log, link up throughout)";
const std::string wifiNotChecked = "Wi\u2011Fi dropping or roaming: the system log wasn't read";
const std::string routerRuledOut = "Router down: it answered in every round";
const std::string tcpNotChecked =
    "Whether the router was down or only ignoring pings: this trace has no TCP check of the router";
const std::string wanNotChecked =
    "Whether the fault was the router's internet side or the provider's line: the router's WAN status isn't read";
const std::string othersNotChecked = "Other devices on the network: only this computer is measured";

// Each pattern gives one episode from 0 to 4 s, and marks count from 2 s before it to 2 s after
// it. A link-down mark at 6 s therefore still removes the Wi‑Fi line from the ruled-out list,
// while a roam at -2.001 s does not. Finding such a mark adds nothing to the unchecked list; that
// line appears only when the log was not read.
TEST(EpisodeLabeler, RuledOutAndNotChecked) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* what;
    std::vector<TraceEvent> events;
    std::vector<SystemMark> marks;
    bool logRead;
    Lines ruledOut, notChecked;
  } cases[] = {
      {"log not read", rounds("DDD"), {}, false, {routerRuledOut}, {wifiNotChecked, othersNotChecked}},
      {"log read, nothing in it", rounds("DDD"), {}, true, {wifiRuledOut, routerRuledOut}, {othersNotChecked}},
      {"link-down mark just inside the margin", rounds("DDD"), {{at(6), K::wifiLinkDown, "x"}}, true,
       {routerRuledOut}, {othersNotChecked}},
      {"roam mark before the margin", rounds("DDD"), {{at(-2.001), K::wifiRoamed, "x"}}, true,
       {wifiRuledOut, routerRuledOut}, {othersNotChecked}},
      {"other marks do not count", rounds("DDD"), {{at(2), K::addressRemoved, "x"}}, true,
       {wifiRuledOut, routerRuledOut}, {othersNotChecked}},
      {"link lost", rounds("DWD"), {}, true, {routerRuledOut}, {othersNotChecked}},
      {"router silent, no TCP check", rounds("RRR"), {}, true, {wifiRuledOut}, {tcpNotChecked, othersNotChecked}},
      {"DNS and internet down", rounds("XXX"), {}, true, {wifiRuledOut, routerRuledOut},
       {wanNotChecked, othersNotChecked}},
  };
  for (const auto& c : cases) {
    const auto episodes = labelled(c.events, c.marks, c.logRead);
    ASSERT_EQ(episodes.size(), 1u) << c.what;
    EXPECT_EQ(episodes[0].ruledOut, c.ruledOut) << c.what;
    EXPECT_EQ(episodes[0].notChecked, c.notChecked) << c.what;
  }

  // With the router tried over TCP, a silent router is a known quantity.
  auto withTCP = rounds("RRR");
  // The event only announces that the router is probed over TCP, and no TCP sample follows. That
  // alone is enough to drop the line about the missing check.
  withTCP.push_back(TraceEvent::probes({"routerTCP"}, at(0)));
  EXPECT_EQ(labelled(withTCP)[0].notChecked, Lines{othersNotChecked});

  // No router samples at all: nothing about the router is ruled out.
  std::vector<TraceEvent> noRouter;
  // Ruling the router out takes answers from it; the absence of losses is not enough.
  for (int i = 0; i < 3; ++i) noRouter.push_back(sample(HopID::dns, 2 * i, lost));
  const auto episodes = labelled(noRouter);
  ASSERT_EQ(episodes.size(), 1u);
  EXPECT_EQ(episodes[0].ruledOut, Lines{wifiRuledOut});
}

TEST(EpisodeLabeler, HopEvidence) {
  std::vector<Tick> silent;
  // An empty entry means the hop was not sampled in that tick, while lost means it was sampled and
  // did not answer. Only the second counts as a round, so DNS has no evidence line at all here.
  for (int i = 0; i < 5; ++i) silent.push_back(tick(2 * i, {std::nullopt, lost, std::nullopt, std::nullopt}));
  EXPECT_EQ(hopEvidence(HopID::router, silent), "router: no answer in 5 rounds");
  EXPECT_EQ(hopEvidence(HopID::dns, silent), std::nullopt);

  std::vector<Tick> mixed{tick(0, {std::nullopt, std::nullopt, 12.9, std::nullopt}),
                          tick(2, {std::nullopt, std::nullopt, lost, std::nullopt}),
                          tick(4, {std::nullopt, std::nullopt, 40.2, std::nullopt}),
                          tick(6, {std::nullopt, std::nullopt, 20.0, std::nullopt})};
  // Times are cut to whole milliseconds, not rounded: 12.9 prints as 12 and 40.2 as 40. The lost
  // round counts in the 4 but not in the range.
  EXPECT_EQ(hopEvidence(HopID::dns, mixed), "DNS answered 3 of 4 rounds, 12\u201340 ms");

  auto overTCP = mixed;
  // One sample marked as TCP is enough for the note at the end, even though it went unanswered and
  // the answered one names no method. Two of the four ticks have an internet sample, hence 1 of 2.
  overTCP[1].answers[HopID::internet] = Sample{HopID::internet, at(2), std::nullopt, SampleTag::normal, ProbeMethod::tcp};
  overTCP[2].answers[HopID::internet] = Sample{HopID::internet, at(4), 7.5, SampleTag::normal, std::nullopt};
  EXPECT_EQ(hopEvidence(HopID::internet, overTCP), "internet answered 1 of 2 rounds, 7\u20137 ms (over TCP: it ignored pings)");
}

TEST(EpisodeLabeler, PhaseEvidence) {
  // These ticks hold no hop samples, so the evidence can only come from the receive rate, the
  // Wi‑Fi fields and the marks.
  const auto run = [](std::vector<std::optional<double>> rx) {
    EpisodeLabeler::Run result;
    for (std::size_t i = 0; i < rx.size(); ++i) {
      Tick t = tick(2.0 * double(i), {});
      t.cause = C::wifiDropped;
      t.rx = rx[i];
      result.push_back(t);
    }
    return result;
  };
  EXPECT_EQ(phase(run({0, 2'500'000}), {}, std::nullopt, 2, utc).evidence,
            std::vector<std::string>{"this computer received almost nothing: at most 2.50 MB/s"});
  // The missing reading in the middle is skipped rather than taken as zero, so the range starts at
  // 1.00. The median of 1,505,000 prints as 1.50, not 1.51.
  EXPECT_EQ(phase(run({1'000'000, std::nullopt, 3'000'000}), {}, 1'505'000, 2, utc).evidence,
            std::vector<std::string>{
                "this computer kept receiving 1.00\u20133.00 MB/s over its link (median 1.50 MB/s in the 5 minutes before)"});

  // Five ticks cover 0 to 8 s. Repeated channels collapse but a return is kept, so 36, 36, 149,
  // 149, 36 reads as 36, 149, 36. The access point missing at the fourth tick is a gap and not a
  // change. Signal runs from -50 down to -70 in steps of 5.
  EpisodeLabeler::Run wifi = run({std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  const int channels[] = {36, 36, 149, 149, 36};
  for (std::size_t i = 0; i < wifi.size(); ++i) {
    wifi[i].channel = channels[i];
    wifi[i].rssi = -50 - int(i) * 5;
    wifi[i].bssid = i < 2 ? "aa:aa:aa:aa:aa:01" : "aa:aa:aa:aa:aa:02";
  }
  wifi[1].txRate = 144.9;
  wifi[3].txRate = 300;
  wifi[3].bssid.reset();
  // Marks are given out of order and come out sorted by time, with text that depends on their kind
  // and not on the string they carry. With the margin of 2 s the phase accepts -2 to 10 s, so
  // 10.001 falls outside.
  const std::vector<SystemMark> marks{
      {at(3.5), K::wifiRoamed, "second"},
      {at(3.2), K::wifiRoamed, "first"},  // same second as the one above: one line
      {at(-1), K::ipv4RouterAssigned, "in the margin before"},
      {at(8.5), K::dnsFailureSymptom, "in the margin after"},
      {at(10.001), K::addressRemoved, "past the margin"},
  };
  EXPECT_EQ(phase(wifi, marks, std::nullopt, 2, utc).evidence,
            (std::vector<std::string>{
                "Wi\u2011Fi signal -70 to -50 dBm, transmit rate 144\u2013300 Mbps",
                "Wi\u2011Fi channel 36 \u2192 149 \u2192 36",
                "Wi\u2011Fi access point changed: aa:aa:aa:aa:aa:01 \u2192 aa:aa:aa:aa:aa:02",
                "System: the IPv4 address and router were applied again at 11:59:59",
                "System: Wi\u2011Fi roamed to another access point at 12:00:03",
                "System: detected DNS failures on the Wi\u2011Fi interface at 12:00:08",
            }));

  for (auto& t : wifi) t.channel = 36;
  const auto same = phase(wifi, {}, std::nullopt, 2, utc).evidence;
  // A channel that never changes gets no line.
  EXPECT_EQ(std::count_if(same.begin(), same.end(), [](const std::string& line) { return line.find("channel") != std::string::npos; }), 0);
}

TEST(EpisodeLabeler, ReportText) {
  EXPECT_EQ(report({}, utc), "No episodes: nothing went unanswered or slow for long enough.\n");

  Episode e;
  // Fractions of a second are dropped from clock times, so 4.5 and 15.9 print as :04 and :15. The
  // length, 11.4 s, prints as 11 s. The zone an hour behind UTC moves the noon start of the story
  // to 11:00.
  e.start = at(4.5);
  e.end = at(15.9);
  e.phases = {LabelledPhase{at(4.5), at(10), C::dnsOnly, {"router answered 3 of 3 rounds, 2\u20134 ms", "DNS: no answer in 3 rounds"}, 3},
              LabelledPhase{at(12), at(15.9), C::wifiDropped, {}, 2}};
  e.ruledOut = {"Router down: it answered in every round"};
  e.notChecked = {"Other devices on the network: only this computer is measured"};
  Episode second;
  // A single moment is a valid episode and prints as 0 s. It has nothing ruled out, so that line
  // is left out instead of printed empty, and a phase without evidence is just its heading.
  second.start = second.end = at(3600);
  second.phases = {LabelledPhase{at(3600), at(3600), C::internetSlow, {}, 1}};
  second.notChecked = {"x"};
  EXPECT_EQ(report({e, second}, TimeZone::fixed(std::chrono::minutes(-60))),
            "Episode 11:00:04\u201311:00:15 (11 s)\n"
            "  Rounds by cause: DNS only (router and internet answering): 3; Wi\u2011Fi dropped or roamed: 2\n"
            "  11:00:04\u201311:00:10  DNS only (router and internet answering)\n"
            "      \u00B7 router answered 3 of 3 rounds, 2\u20134 ms\n"
            "      \u00B7 DNS: no answer in 3 rounds\n"
            "  11:00:12\u201311:00:15  Wi\u2011Fi dropped or roamed\n"
            "  Ruled out: Router down: it answered in every round\n"
            "  Not checked: Other devices on the network: only this computer is measured\n"
            "\n"
            "Episode 12:00:00\u201312:00:00 (0 s)\n"
            "  Rounds by cause: Internet slow: 1\n"
            "  12:00:00\u201312:00:00  Internet slow\n"
            "  Not checked: x\n"
            "\n");
}

TEST(EpisodeLabeler, Titles) {
  EXPECT_EQ(title(C::wifiDropped), "Wi\u2011Fi dropped or roamed");
  EXPECT_EQ(title(C::slowFromRouterOn), "Slow from the router onward (Wi\u2011Fi or router)");
  EXPECT_EQ(title(C::internetDownPastRouter), "Internet down past the router (router answering, DNS and internet not)");
  // Causes are looked up by their exact raw name, which differs from the title; an unknown name
  // gives no value rather than a default cause.
  EXPECT_EQ(fromRawValue<C>("internetOnly"), C::internetOnly);
  EXPECT_EQ(fromRawValue<C>("nothing"), std::nullopt);
}

}  // namespace
}  // namespace pulsebay
