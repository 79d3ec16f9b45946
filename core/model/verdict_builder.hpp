#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/check_results.hpp"
#include "model/hop_healths.hpp"
#include "model/link_state.hpp"
#include "model/menu_bar_summary.hpp"
#include "model/verdict.hpp"

namespace pulsebay::VerdictBuilder {

// The headline shown instead of a verdict that is not `down` while a speed test runs.
inline constexpr std::string_view speedTestHeadline = "Speed test running: latency under load is expected";

// One sentence on the state of the path, from the link state, the round's healths and the portal check.
Verdict verdict(const LinkState& link, const HopHealths& hops, CaptiveResult captive);
// The same; while a speed test runs a verdict that is not `down` becomes the speed-test headline.
Verdict verdict(const LinkState& link, const HopHealths& hops, CaptiveResult captive, bool speedTestRunning);

// The router, DNS and internet dots and the short text beside them.
MenuBarSummary menuBar(const LinkState& link, const HopHealths& hops, CaptiveResult captive);

// The hops a verdict is about: router, (VPN when it has a health,) DNS, internet.
std::vector<HopID> hopOrder(const HopHealths& hops);

// "<1 ms" below one millisecond, else the rounded whole number and " ms"; "—" for a value that is
// not a finite number.
std::string latencyText(double ms);

// "Checking your connection…": the headline while no hop has a known status, and before the first
// snapshot.
std::string checkingHeadline();

// "router", "router and DNS", "router, DNS and internet"; empty for no hops.
std::string hopList(std::span<const HopID> hops);

// "Router looks fine." / "Router, DNS and internet look fine."; absent for no hops.
std::optional<std::string> looksFine(std::span<const HopID> hops);

}  // namespace pulsebay::VerdictBuilder
