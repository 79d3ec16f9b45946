// The plain-text report of the episodes.

#include <chrono>

#include <fmt/format.h>

#include "model/glyphs.hpp"
#include "trace/episode_labeler.hpp"

namespace pulsebay::EpisodeLabeler {

// Builds the text in the order the episodes come in: a header, the totals by cause, the phases
// with their evidence, then what was ruled out or not checked. Each episode ends with a blank
// line, the last one too.
std::string report(const std::vector<Episode>& episodes, const TimeZone& zone) {
  if (episodes.empty()) return "No episodes: nothing went unanswered or slow for long enough.\n";
  std::string text;
  // Only clock times are shown, so a span over midnight reads backwards, as 23:59:58 to 00:00:04.
  const auto span = [&](Date start, Date end) {
    return fmt::format("{}{}{}", clockText(start, zone), glyph::enDash, clockText(end, zone));
  };
  for (const Episode& episode : episodes) {
    // The cast drops the part second, while each clock text is cut on its own: 10:00:00.900 to
    // 10:00:02.100 shows ends two seconds apart but "1 s".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(episode.end - episode.start).count();
    text += fmt::format("Episode {} ({} s)\n", span(episode.start, episode.end), seconds);
    std::vector<std::string> totals;
    for (const auto& [cause, rounds] : episode.causeTotals()) totals.push_back(fmt::format("{}: {}", title(cause), rounds));
    text += fmt::format("  Rounds by cause: {}\n", fmt::join(totals, "; "));
    for (const LabelledPhase& phase : episode.phases) {
      text += fmt::format("  {}  {}\n", span(phase.start, phase.end), title(phase.cause));
      for (const std::string& line : phase.evidence) text += fmt::format("      {} {}\n", glyph::middleDot, line);
    }
    for (const std::string& line : episode.ruledOut) text += fmt::format("  Ruled out: {}\n", line);
    for (const std::string& line : episode.notChecked) text += fmt::format("  Not checked: {}\n", line);
    text += '\n';
  }
  return text;
}

}  // namespace pulsebay::EpisodeLabeler
