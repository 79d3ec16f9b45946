/*
 * Turns the link state, the hops' healths and the portal check into a sentence for the panel and
 * into dots with a short text for the menu bar. Both paths test in falling precedence: link down,
 * sign-in page, then trouble on a hop; verdict() goes on to the good and undecided cases. hopOrder
 * fixes which hops are weighed and which is met first. Results depend on the arguments alone.
 */
#include "model/verdict_builder.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "model/glyphs.hpp"

namespace pulsebay::VerdictBuilder {

namespace {

// The pointer leads into the caller's map and is valid only as long as that entry; it is null for
// a hop without a health.
const HopHealth* healthOf(const HopHealths& hops, HopID hop) {
  const auto found = hops.find(hop);
  return found == hops.end() ? nullptr : &found->second;
}

bool hasStatus(const HopHealths& hops, HopID hop, HopStatus status) {
  const auto* health = healthOf(hops, hop);
  return health && health->status == status;
}

std::string capitalised(std::string text) {
  // Only a first ASCII letter changes; the rest of the text keeps its case.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// A finite value rounded to a whole number, halves away from zero, written without a float-to-integer
// conversion; "—" for NaN and infinity.
std::string roundedText(double value) {
  if (!std::isfinite(value)) return std::string(glyph::emDash);
  double rounded = std::round(value);
  if (rounded == 0) rounded = 0;  // no "-0"
  return fmt::format("{:.0f}", rounded);
}

// The hops of `order` other than `hop` whose health is present and healthy.
std::vector<HopID> healthyOthers(const std::vector<HopID>& order, const HopHealths& hops, HopID hop) {
  std::vector<HopID> others;
  for (const HopID other : order) {
    if (other != hop && hasStatus(hops, other, HopStatus::healthy)) others.push_back(other);
  }
  return others;
}

// True when no hop of the order other than the internet is down.
bool onlyInternetMayBeDown(const std::vector<HopID>& order, const HopHealths& hops) {
  // Degraded hops do not count against this, nor do hops without a health.
  return std::none_of(order.begin(), order.end(), [&](HopID hop) {
    return hop != HopID::internet && hasStatus(hops, hop, HopStatus::down);
  });
}

Verdict degradedVerdict(const std::vector<HopID>& order, const HopHealths& hops, HopID hop,
                        const HopHealth& health) {
  const std::string name(title(hop));
  std::string headline;
  // The loss is a fraction: 0.25 is written as "25% lost".
  if (health.reason == HealthReason::losingPackets) {
    headline = name + " is losing packets: " + roundedText(health.lossRatio * 100) + "% lost.";
  } else {
    const std::string current = health.currentMs ? latencyText(*health.currentMs) : "slow";
    // The comparison appears only with a known baseline: 80.4 against 20 reads "80 ms, usually 20
    // ms".
    const std::string usual = health.baselineMs ? ", usually " + latencyText(*health.baselineMs) : "";
    headline = name + " is slow: " + current + usual + ".";
  }
  return {headline, looksFine(healthyOthers(order, hops, hop)), hop, HopStatus::degraded};
}

Verdict downVerdict(const std::vector<HopID>& order, const HopHealths& hops, HopID hop) {
  const std::string notResponding = std::string(title(hop)) + " is not responding.";
  // The hop must be in the order, or position + 1 would run past the end. verdict() passes one it
  // found in the same order.
  const auto position = std::find(order.begin(), order.end(), hop);
  const std::vector<HopID> followers(position + 1, order.end());
  // all_of is true for an empty range, so the internet, which has no followers, needs the explicit
  // test.
  const bool followersDown =
      !followers.empty() && std::all_of(followers.begin(), followers.end(), [&](HopID follower) {
        return hasStatus(hops, follower, HopStatus::down);
      });

  // Here the silence of the later hops is put down to this one. The VPN is left out of the list: a
  // dead router with a VPN names only the DNS and internet hops as out of reach.
  if (followersDown && (hop == HopID::router || hop == HopID::vpn)) {
    std::vector<HopID> beyond;
    std::copy_if(followers.begin(), followers.end(), std::back_inserter(beyond),
                 [](HopID follower) { return follower != HopID::vpn; });
    const std::string headline =
        hop == HopID::router ? notResponding : "VPN connected but nothing answers through it.";
    return {headline, capitalised(hopList(beyond)) + " can't be reached without it.", hop, HopStatus::down};
  }
  const auto detail = looksFine(healthyOthers(order, hops, hop));
  // Only DNS gets here with followers down, as the internet has none; the two are then named
  // together.
  if (followersDown) {
    std::vector<HopID> silent{hop};
    silent.insert(silent.end(), followers.begin(), followers.end());
    return {capitalised(hopList(silent)) + " are not responding.", detail, hop, HopStatus::down};
  }
  return {notResponding, detail, hop, HopStatus::down};
}

Verdict checking() { return {checkingHeadline(), std::nullopt, std::nullopt, HopStatus::unknown}; }

}  // namespace

std::vector<HopID> hopOrder(const HopHealths& hops) {
  // Order matters: verdict() blames the first troubled hop, so the VPN must stand before the hops
  // reached through it.
  if (hops.contains(HopID::vpn)) return {HopID::router, HopID::vpn, HopID::dns, HopID::internet};
  return {HopID::router, HopID::dns, HopID::internet};
}

std::string checkingHeadline() { return "Checking your connection" + std::string(glyph::ellipsis); }

std::string latencyText(double ms) {
  // Must come before the comparison: minus infinity would read "<1 ms", and NaN would get a unit
  // after its dash.
  if (!std::isfinite(ms)) return std::string(glyph::emDash);
  if (ms < 1) return "<1 ms";
  return roundedText(ms) + " ms";
}

std::string hopList(std::span<const HopID> hops) {
  std::string text;
  for (std::size_t i = 0; i < hops.size(); ++i) {
    // The last hop is joined with " and ", the earlier ones with commas, so two hops get no comma.
    if (i > 0) text += i + 1 == hops.size() ? " and " : ", ";
    text += sentenceName(hops[i]);
  }
  return text;
}

std::optional<std::string> looksFine(std::span<const HopID> hops) {
  if (hops.empty()) return std::nullopt;
  return capitalised(hopList(hops)) + (hops.size() == 1 ? " looks fine." : " look fine.");
}

Verdict verdict(const LinkState& link, const HopHealths& hops, CaptiveResult captive) {
  if (link.isDown()) {
    return {"No network", "Not connected to " + std::string(glyph::wiFi) + " or Ethernet.", HopID::link,
            HopStatus::down};
  }
  const auto order = hopOrder(hops);

  // Down and degraded count alike here: a degraded router is reported ahead of an internet hop
  // that is down.
  const auto candidate = std::find_if(order.begin(), order.end(), [&](HopID hop) {
    return hasStatus(hops, hop, HopStatus::down) || hasStatus(hops, hop, HopStatus::degraded);
  });

  // Tested before the candidate is used, so an internet hop that is down behind a portal leads to
  // the sign-in hint. A router, VPN or DNS that is down takes precedence over the portal.
  if (captive == CaptiveResult::captive && onlyInternetMayBeDown(order, hops)) {
    return {"Sign-in page needed (captive portal)", "Open a browser to sign in to this network.",
            HopID::internet, HopStatus::degraded};
  }

  if (candidate != order.end()) {
    const HopHealth& health = *healthOf(hops, *candidate);
    if (health.status == HopStatus::degraded) return degradedVerdict(order, hops, *candidate, health);
    return downVerdict(order, hops, *candidate);
  }

  const bool anyKnown = std::any_of(order.begin(), order.end(), [&](HopID hop) {
    const auto* health = healthOf(hops, hop);
    return health && health->status != HopStatus::unknown;
  });
  if (!anyKnown) return checking();

  const auto* internet = healthOf(hops, HopID::internet);
  // No hop is down or degraded from here on. A healthy internet is enough for the good verdict,
  // even if another hop is still unknown.
  if (internet && internet->status == HopStatus::healthy) {
    const std::string headline = internet->currentMs
                                     ? "All good: " + latencyText(*internet->currentMs) + " to the internet."
                                     : "All good.";
    return {headline, std::nullopt, std::nullopt, HopStatus::healthy};
  }
  if (internet && internet->reason == HealthReason::neverAnswered) {
    std::vector<HopID> healthy;
    std::copy_if(order.begin(), order.end(), std::back_inserter(healthy),
                 [&](HopID hop) { return hasStatus(hops, hop, HopStatus::healthy); });
    return {"Internet hasn't answered on this network.", looksFine(healthy), HopID::internet,
            HopStatus::unknown};
  }
  // Some hop is known, but the internet has neither a healthy status nor the never-answered
  // reason.
  return checking();
}

Verdict verdict(const LinkState& link, const HopHealths& hops, CaptiveResult captive, bool speedTestRunning) {
  Verdict result = verdict(link, hops, captive);
  // The underlying severity is kept, so a degraded verdict stays degraded under the new headline;
  // detail and focus are dropped.
  if (speedTestRunning && result.severity != HopStatus::down) {
    result = {std::string(speedTestHeadline), std::nullopt, std::nullopt, result.severity};
  }
  return result;
}

MenuBarSummary menuBar(const LinkState& link, const HopHealths& hops, CaptiveResult captive) {
  MenuBarSummary summary;
  if (link.isDown()) {
    summary.text = "No network";
    return summary;
  }
  // The positions are fixed: index 2 is the internet, which the portal case below overwrites. The
  // VPN has no dot.
  const std::array<HopID, 3> dotted{HopID::router, HopID::dns, HopID::internet};
  for (std::size_t i = 0; i < dotted.size(); ++i) {
    const auto* health = healthOf(hops, dotted[i]);
    summary.dots[i] = health ? health->status : HopStatus::unknown;
  }

  // The full order is passed, so a VPN that is down also prevents "Sign in", though it has no dot.
  if (captive == CaptiveResult::captive && onlyInternetMayBeDown(hopOrder(hops), hops)) {
    summary.dots[2] = HopStatus::degraded;
    summary.text = "Sign in";
    return summary;
  }

  // Unlike verdict(), severity goes before position: a down internet wins over a degraded router.
  // Within one status the earliest hop wins, since worst is set only once.
  std::optional<HopID> worst;
  for (const HopStatus status : {HopStatus::down, HopStatus::degraded}) {
    for (const HopID hop : dotted) {
      if (!worst && hasStatus(hops, hop, status)) worst = hop;
    }
  }

  // The VPN is not among the dotted hops, so it needs its own test, ahead of theirs. If the router
  // is down too, the text becomes "down" instead.
  if (hasStatus(hops, HopID::vpn, HopStatus::down) && !hasStatus(hops, HopID::router, HopStatus::down)) {
    summary.text = "VPN";
    return summary;
  }
  if (!worst) return summary;
  const HopHealth& health = *healthOf(hops, *worst);
  if (health.status == HopStatus::down) {
    summary.text = "down";
  } else if (health.reason == HealthReason::losingPackets) {
    // A hop that loses packets may still answer fast: its latency beside an orange dot would hide
    // what is wrong.
    summary.text = roundedText(health.lossRatio * 100) + "% lost";
  } else if (health.currentMs) {
    // A degraded hop without a current latency leaves the text as it was constructed.
    summary.text = latencyText(*health.currentMs);
  }
  return summary;
}

}  // namespace pulsebay::VerdictBuilder
