/*
 * Assembles one row of a hop list from an engine snapshot: name, detail line, latency, anomaly,
 * sparkline range and the accessible texts. HopRowModel::make fetches the hop's health and samples
 * once and passes them to the small functions above it, each of which decides one piece. It then
 * sorts those pieces into the accessible name or the description, depending on how often they
 * change. rowBackground is not part of that path and depends only on the status and pointer flags
 * it is given.
 */
#include "viewmodels/hop_row_model.hpp"

#include <fmt/format.h>

#include <cmath>
#include <vector>

#include "model/glyphs.hpp"
#include "model/health_policy.hpp"
#include "viewmodels/hop_health_text.hpp"
#include "viewmodels/status_label_model.hpp"

namespace pulsebay::app {

namespace {

bool hasChart(HopID hop) { return hop == HopID::router || hop == HopID::dns || hop == HopID::internet; }

std::string wifiLine(const WiFiInfo& info) {
  std::string line = dBmText(info.rssi);
  line += glyph::separator;
  line += wholeNumberText(info.txRateMbps) + " Mbps";
  if (const auto band = info.bandText()) {
    line += glyph::separator;
    line += *band;
  }
  return line;
}

std::string vpnLine(const NetworkSnapshot& network) {
  const std::string tunnel = network.vpnInterface.value_or("Tunnel");
  // Tested first, so a lost tunnel is reported whatever the interfaces say.
  if (!network.vpnTunnelUp) return tunnel + std::string(glyph::separator) + "tunnel gone";
  // Only a tunnel that is itself the primary interface reads plain "connected". If either
  // interface is unknown, the text falls to "some traffic".
  if (network.vpnInterface && network.primaryInterface && *network.vpnInterface == *network.primaryInterface) {
    return tunnel + std::string(glyph::separator) + "connected";
  }
  return tunnel + std::string(glyph::separator) + "connected, some traffic";
}

std::string hintFor(HopID hop) {
  switch (hop) {
    case HopID::link: return "Shows " + std::string(glyph::wiFi) + " details";
    case HopID::vpn: return "Shows VPN details";
    default: return "Shows the last 10 minutes";
  }
}

}  // namespace

std::string hopRowName(HopID hop, const NetworkSnapshot& network) {
  if (hop == HopID::link) return network.linkLabel();
  return std::string(title(hop));
}

std::string hopDetailLine(HopID hop, const NetworkSnapshot& network, const std::optional<DNSRowText>& dns) {
  switch (hop) {
    case HopID::link:
      // A link without Wi-Fi details uses the network's general connection text.
      if (const WiFiInfo* info = network.link.wifiInfo()) return wifiLine(*info);
      return network.connectionDetail();
    case HopID::router:
      // The local gateway is preferred; the general one is shown only in its absence.
      if (network.localGateway) return *network.localGateway;
      if (network.gateway) return *network.gateway;
      return "No IPv4 router";
    case HopID::vpn: return vpnLine(network);
    case HopID::dns: return dns ? dns->spoken : "No DNS server";
    case HopID::internet: return "via your provider";
  }
  return {};
}

std::string hopLatencyText(const HopHealth& health) {
  if (health.status != HopStatus::down && health.currentMs) return latencyText(*health.currentMs);
  return std::string(glyph::emDash);
}

std::optional<std::string> hopAnomalyText(HopID hop, const HopHealth& health) {
  // Must precede the down test: a router that has never answered reads "ignores ping" even when
  // its status is down.
  if (health.reason == HealthReason::neverAnswered) return hop == HopID::router ? "ignores ping" : "no reply yet";
  if (health.status == HopStatus::down) return "no reply";
  // Loss hides spikes when a hop has both. A ratio of 0.125 becomes 12.5 and reads "13% loss".
  if (health.lossRatio > 0) return wholeNumberText(health.lossRatio * 100) + "% loss";
  if (health.spikeCount == 1) return "1 spike";
  if (health.spikeCount > 1) return std::to_string(health.spikeCount) + " spikes";
  return std::nullopt;
}

std::optional<Date> sparklineHighlightFrom(const HopHealth& health, const std::vector<Sample>& samples) {
  // The empty test also guards samples.back() below.
  if (health.status != HopStatus::degraded || samples.empty()) return std::nullopt;
  const HealthPolicy& policy = HealthPolicy::standard();
  // The stretch matches the reason for the state: for packet loss, the time the loss window's
  // samples take, otherwise the sustain time. A probe every 2 seconds and a window of 15 samples
  // would give 30 seconds.
  const Duration span = health.reason == HealthReason::losingPackets
                            ? policy.probeInterval * policy.lossWindowSamples
                            : secondsSpan(policy.sustain);
  return samples.back().time - span;
}

RowShade rowBackground(HopStatus status, bool hovering, bool showDetail) {
  // A problem's shade wins over hovering, so pointing at a degraded row does not change its
  // colour.
  if (status == HopStatus::degraded) return RowShade::degraded;
  if (status == HopStatus::down) return RowShade::down;
  // An open detail keeps the row shaded after the pointer has left.
  return hovering || showDetail ? RowShade::hover : RowShade::clear;
}

HopRowModel HopRowModel::make(HopID hop, const EngineSnapshot& snapshot, const std::optional<DNSRowText>& dns,
                              Date now) {
  const HopHealth health = hopHealth(hop, snapshot);
  const auto& samples = hopGraph(hop, snapshot);
  HopRowModel row;
  row.hop = hop;
  row.status = health.status;
  row.name = hopRowName(hop, snapshot.network);
  row.detail = hopDetailLine(hop, snapshot.network, dns);
  // The caller may pass the DNS texts for any hop; only the DNS row keeps them.
  if (hop == HopID::dns) row.dns = dns;
  row.showsChart = hasChart(hop);
  row.latency = hopLatencyText(health);
  row.anomaly = hopAnomalyText(hop, health);
  row.sparklineEnd = samples.empty() ? now : samples.back().time;
  row.highlightFrom = sparklineHighlightFrom(health, samples);

  // A focused row is read again whenever its name changes, so the name says what the row is and how
  // it is, and what moves with every round (the latency, counted loss or spikes, the Wi-Fi line's
  // signal and rate) is read from the description, before the hint.
  std::string name = row.name + ", " + std::string(hopStatePhrase(health.status, health.reason));
  std::vector<std::string> figures;
  // Tests the same condition as hopDetailLine, so the Wi-Fi line with its changing signal goes to
  // the description while steadier details join the name.
  if (hop == HopID::link && snapshot.network.link.wifiInfo()) {
    figures.push_back(row.detail);
  } else {
    name += ", " + row.detail;
  }
  if (row.showsChart && health.status != HopStatus::down && health.currentMs) {
    figures.push_back(wholeNumberText(*health.currentMs) + " milliseconds");
  }
  if (row.anomaly) {
    // Mirrors the first two tests of hopAnomalyText, whose texts hold no number. Those stay in the
    // name; loss and spike counts would make it change from round to round. If that function gains
    // another text without a count, this condition has to follow.
    const bool counted = health.reason != HealthReason::neverAnswered && health.status != HopStatus::down;
    if (counted) {
      figures.push_back(*row.anomaly);
    } else {
      name += ", " + *row.anomaly;
    }
  }
  row.accessibleName = std::move(name);
  row.accessibleHint = hintFor(hop);
  // With figures the result reads like "12 milliseconds, 1 spike. Shows the last 10 minutes";
  // without them the hint stands alone, with no stray full stop before it.
  row.accessibleDescription = figures.empty() ? row.accessibleHint
                                              : fmt::format("{}. {}", fmt::join(figures, ", "), row.accessibleHint);
  return row;
}

}  // namespace pulsebay::app
