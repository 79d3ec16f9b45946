/*
 * Builds what the tray shows: the boxes of its dots, and a label of dots, text, spoken sentence
 * and headline. A snapshot enters through fromSnapshot, which lets make fill the dots, text and
 * ordinary sentence, then replaces the sentence for a lost link or a sign-in page and adds the
 * headline. Sentences are put together hop by hop, the status coming from the dots and the reason
 * from the hop healths.
 */
#include "viewmodels/status_label_model.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "model/verdict_builder.hpp"

namespace pulsebay::app {

std::vector<DotBox> trayDots(std::size_t count, int side) {
  std::vector<DotBox> dots;
  if (count == 0 || side <= 0) return dots;
  const int n = static_cast<int>(count);
  // With three dots and a side of 32, the gap is 2 and the size (32 - 4) / 3 = 9. That leaves an
  // odd 23, so the size drops to 8. The row is then 28 wide, and the dots start at x 2, 12 and 22
  // with y 12.
  const int gap = std::max(1, static_cast<int>(std::lround(side / 16.0)));
  int size = std::max(1, (side - gap * (n - 1)) / n);
  if ((side - size) % 2 != 0 && size > 1) --size;
  const int row = size * n + gap * (n - 1);
  const double left = (side - row) / 2.0;
  const double top = (side - size) / 2.0;
  dots.reserve(count);
  for (int i = 0; i < n; ++i) dots.push_back({left + i * (size + gap), top, static_cast<double>(size)});
  return dots;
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

std::string hopPhrase(HopID hop, HopStatus status, const HopHealths& hops, bool signInNeeded) {
  const auto entry = hops.find(hop);
  const auto reason = entry == hops.end() ? std::nullopt : entry->second.reason;
  std::string phrase(title(hop));
  phrase += ' ';
  // Only a degraded internet hop is reworded; one that is down still reads "not responding" behind
  // a sign-in page.
  if (signInNeeded && hop == HopID::internet && status == HopStatus::degraded) {
    phrase += "needs sign-in";
  } else {
    phrase += hopStatePhrase(status, reason);
  }
  return phrase;
}

std::string StatusLabelModel::spokenSentence(const std::vector<HopStatus>& dots, const HopHealths& hops,
                                             bool signInNeeded) {
  static constexpr std::array<HopID, 3> spokenHops{HopID::router, HopID::dns, HopID::internet};
  std::string sentence = "Pulsebay: ";
  // Stopping at the shorter list keeps both indexes in range; without dots only the prefix
  // remains.
  const std::size_t pairs = std::min(dots.size(), spokenHops.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    if (i > 0) sentence += ", ";
    sentence += hopPhrase(spokenHops[i], dots[i], hops, signInNeeded);
  }
  return sentence;
}

StatusLabelModel StatusLabelModel::make(const std::optional<MenuBarSummary>& summary, const HopHealths& hops) {
  StatusLabelModel model;
  if (summary) {
    model.dots.assign(summary->dots.begin(), summary->dots.end());
    model.text = summary->text;
  } else {
    // Three dots match the three spoken hops, so the sentence still names each of them, as "not
    // checked yet" when the healths are empty.
    model.dots.assign(3, HopStatus::unknown);
  }
  model.sentence = spokenSentence(model.dots, hops);
  return model;
}

StatusLabelModel StatusLabelModel::fromSnapshot(const std::optional<EngineSnapshot>& snapshot) {
  if (!snapshot) {
    StatusLabelModel model = make(std::nullopt, {});
    model.headline = VerdictBuilder::checkingHeadline();
    return model;
  }
  StatusLabelModel model = make(snapshot->menuBar, snapshot->hops);
  // A lost link is tested first, so it wins over a captive result in the same snapshot.
  if (snapshot->network.link.isDown()) {
    model.sentence = "Pulsebay: No network";
  } else if (snapshot->captive == CaptiveResult::captive) {
    model.sentence = spokenSentence(model.dots, snapshot->hops, true);
  }
  model.headline = snapshot->verdict.headline;
  return model;
}

}  // namespace pulsebay::app
