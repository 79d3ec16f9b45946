/*
 * Adds up the rounds of each cause over an episode's phases, then sorts the sums, so a cause that
 * returns in separate phases is listed once: phases of 4, 5 and 3 rounds, the first and last of
 * one cause, give 7 and 5.
 */
#include "trace/episode.hpp"

#include <algorithm>

namespace pulsebay {

std::vector<std::pair<TroubleCause, int>> Episode::causeTotals() const {
  std::vector<std::pair<TroubleCause, int>> totals;
  for (const LabelledPhase& phase : phases) {
    const auto it = std::find_if(totals.begin(), totals.end(), [&](const auto& t) { return t.first == phase.cause; });
    if (it == totals.end()) {
      totals.emplace_back(phase.cause, phase.rounds);
    } else {
      it->second += phase.rounds;
    }
  }
  std::stable_sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return rawValue(a.first) < rawValue(b.first);
  });
  return totals;
}

}  // namespace pulsebay
