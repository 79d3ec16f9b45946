#include "viewmodels/status_label_model.hpp"

#include <algorithm>
#include <array>

namespace pulsebay::app {

namespace {

constexpr int dotSize = 7;
constexpr int dotPitch = 10;  // a dot and the 3 px gap after it

}  // namespace

DotsGeometry dotsGeometry(std::size_t count) {
  DotsGeometry geometry;
  const int n = static_cast<int>(count);
  geometry.width = dotSize * n + 3 * std::max(n - 1, 0);
  geometry.height = dotSize;
  geometry.dots.reserve(count);
  for (int i = 0; i < n; ++i) geometry.dots.push_back({dotPitch * i, 0, dotSize, dotSize});
  return geometry;
}

std::string_view hopStatePhrase(HopStatus status, std::optional<HealthReason> reason) {
  switch (status) {
    case HopStatus::healthy: return "healthy";
    case HopStatus::degraded: return reason == HealthReason::losingPackets ? "losing packets" : "slow";
    case HopStatus::down: return "not responding";
    case HopStatus::unknown: return reason == HealthReason::neverAnswered ? "hasn't answered" : "not checked yet";
  }
  return "";
}

std::string hopPhrase(HopID hop, HopStatus status, const HopHealths& hops) {
  const auto entry = hops.find(hop);
  const auto reason = entry == hops.end() ? std::nullopt : entry->second.reason;
  std::string phrase(title(hop));
  phrase += ' ';
  phrase += hopStatePhrase(status, reason);
  return phrase;
}

std::string StatusLabelModel::spokenSentence(const std::vector<HopStatus>& dots, const HopHealths& hops) {
  static constexpr std::array<HopID, 3> spokenHops{HopID::router, HopID::dns, HopID::internet};
  std::string sentence = "Pulsebay: ";
  const std::size_t pairs = std::min(dots.size(), spokenHops.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    if (i > 0) sentence += ", ";
    sentence += hopPhrase(spokenHops[i], dots[i], hops);
  }
  return sentence;
}

StatusLabelModel StatusLabelModel::make(const std::optional<MenuBarSummary>& summary, const HopHealths& hops) {
  StatusLabelModel model;
  if (summary) {
    model.dots.assign(summary->dots.begin(), summary->dots.end());
    model.text = summary->text;
  } else {
    model.dots.assign(3, HopStatus::unknown);
  }
  model.sentence = spokenSentence(model.dots, hops);
  return model;
}

}  // namespace pulsebay::app
