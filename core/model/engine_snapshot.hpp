#pragma once

#include <map>
#include <vector>

#include "model/check_results.hpp"
#include "model/full_lookup.hpp"
#include "model/health_policy.hpp"
#include "model/history_store.hpp"
#include "model/hop_healths.hpp"
#include "model/menu_bar_summary.hpp"
#include "model/network_snapshot.hpp"
#include "model/notice.hpp"
#include "model/sample.hpp"
#include "model/verdict.hpp"

namespace pulsebay {

// Per probed hop, the samples of the chart window, oldest first.
using HopGraphs = std::map<HopID, std::vector<Sample>>;

// What the engine publishes after every probe round and the application shows. Compared whole:
// the application redraws only when a new snapshot differs.
struct EngineSnapshot {
  NetworkSnapshot network;
  HopHealths hops;  // link, router, DNS, internet, and the VPN when a VPN interface exists
  HopGraphs graph;  // no entry for a hop without history
  Verdict verdict;
  MenuBarSummary menuBar;
  CaptiveResult captive = CaptiveResult::unreachable;
  std::vector<Notice> notices;
  FullLookup dnsFullLookup = FullLookup::notYet();
  bool speedTestRunning = false;

  // A snapshot whose verdict, menu-bar summary and notices are derived from the given healths.
  static EngineSnapshot fromHealths(NetworkSnapshot network, HopHealths hops, HopGraphs graph, CaptiveResult captive,
                                    InterceptionResult interception, DNSRewriteResult dnsRewrite);

  // Evaluates the probed hops of the network's histories and keeps their slow stretches up to date
  // (the only change to the store; no history is created). The result's `dnsFullLookup` is
  // `notYet` and its `speedTestRunning` false: the caller sets both.
  static EngineSnapshot build(const NetworkSnapshot& network, HistoryStore& store, CaptiveResult captive,
                              InterceptionResult interception, DNSRewriteResult dnsRewrite,
                              const HealthPolicy& policy, bool speedTestRunning, Date now);

  bool operator==(const EngineSnapshot&) const = default;
};

}  // namespace pulsebay
