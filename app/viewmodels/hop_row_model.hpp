#pragma once
// What one line of the panel's hop list shows and says.

#include <optional>
#include <string>

#include "model/date.hpp"
#include "model/engine_snapshot.hpp"

namespace pulsebay::app {

// The DNS hop's line texts, built by the panel content from the servers in effect.
struct DNSRowText {
  std::string name;    // the DNS choice in effect, e.g. a provider's name
  std::string server;  // the first server in effect
  bool encrypted = false;
  std::string spoken;  // the accessible sentence, also the DNS hop's plain detail text

  bool operator==(const DNSRowText&) const = default;
};

// Shade behind a row.
enum class RowShade { clear, hover, degraded, down };

struct HopRowModel {
  HopID hop = HopID::link;
  HopStatus status = HopStatus::unknown;  // colour of the dot
  std::string name;
  std::string detail;                     // the detail line as text (the DNS row's texts below)
  std::optional<DNSRowText> dns;          // the DNS hop's line texts, only on the DNS row
  bool showsChart = false;                // sparkline and latency column: router, DNS and internet
  std::string latency;                    // "12 ms", "<1 ms" or "—"
  std::optional<std::string> anomaly;     // "ignores ping", "13% loss", "3 spikes", …
  Date sparklineEnd{};                    // the last sample's time, else `now`
  std::optional<Date> highlightFrom;      // the sparkline's recent stretch drawn in the status colour
  std::string accessibleName;         // the name, the state and what the row is; a problem without a count
  std::string accessibleHint;
  std::string accessibleDescription;  // the figures (latency, counted loss or spikes, a link's signal), then the hint

  // `now` stands for the current date where the hop has no samples.
  static HopRowModel make(HopID hop, const EngineSnapshot& snapshot, const std::optional<DNSRowText>& dns,
                          Date now);
  bool operator==(const HopRowModel&) const = default;
};

// The hop's name in its row: the link's label, "Router", "VPN", "DNS", "Internet".
std::string hopRowName(HopID hop, const NetworkSnapshot& network);
// The grey line under the name.
std::string hopDetailLine(HopID hop, const NetworkSnapshot& network, const std::optional<DNSRowText>& dns);
std::string hopLatencyText(const HopHealth& health);
std::optional<std::string> hopAnomalyText(HopID hop, const HopHealth& health);
std::optional<Date> sparklineHighlightFrom(const HopHealth& health, const std::vector<Sample>& samples);
RowShade rowBackground(HopStatus status, bool hovering, bool showDetail);

}  // namespace pulsebay::app
