/*
 * Turns the state of a speed test into the texts and flags of one panel section. The model
 * function fills a fresh struct on each call and keeps nothing between calls. It calls
 * elapsedSeconds for a test in progress and detailLine for a finished one. The time text that ends
 * the detail line is passed in ready-made, and shortTimeText can write a time in that form.
 */
#include "viewmodels/speed_test_section_model.hpp"

#include <cmath>
#include <vector>

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <fmt/format.h>

#include "model/glyphs.hpp"
#include "viewmodels/section_texts.hpp"

namespace pulsebay::app::SpeedTestSection {

SpeedTestSectionModel model(std::optional<Time> startedAt, const std::optional<SpeedTestSummary>& last,
                            const std::optional<std::string>& lastAtText, bool failed, Time now,
                            bool toolMissing) {
  SpeedTestSectionModel section;
  section.running = startedAt.has_value();
  if (section.running) {
    section.runningText = fmt::format("Running{} {} s", glyph::ellipsis, elapsedSeconds(*startedAt, now));
  } else {
    // A result kept from an earlier test turns the button's text into an offer to run again.
    section.buttonTitle = last ? texts::runAgain : texts::runSpeedTest;
  }
  if (last) {
    section.resultLine = last->line();
    section.detailLine = detailLine(*last, lastAtText);
  } else {
    // The caption gives way to a result, a running test or a failure.
    section.showsCaption = !section.running && !failed;
  }
  section.showsFailure = failed && !section.running;
  // This comes last because it overrides the caption and failure flags set above. A test already
  // running is left alone, and an earlier result stays on show.
  if (toolMissing && !section.running) {
    section.runEnabled = false;
    section.showsToolMissing = true;
    section.showsCaption = false;
    section.showsFailure = false;
  }
  return section;
}

std::int64_t elapsedSeconds(Time startedAt, Time now) {
  // The clock is the system's, which can be set back during a test, so the count stops at 0
  // instead of going negative.
  if (now <= startedAt) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(now - startedAt).count();
}

std::string detailLine(const SpeedTestSummary& summary, const std::optional<std::string>& lastAtText) {
  std::vector<std::string> parts;
  // Rounding first sends halves away from zero: 18.5 gives 19, where the format alone would give
  // 18.
  if (summary.idleLatencyMs && std::isfinite(*summary.idleLatencyMs)) {
    parts.push_back(fmt::format("Idle latency {:.0f} ms", std::round(*summary.idleLatencyMs)));
  }
  // The figure is shown only when its rating is present too, though the rating itself is not
  // printed.
  if (summary.responsivenessRPM && summary.responsiveness) {
    parts.push_back(fmt::format("{} RPM under load", *summary.responsivenessRPM));
  }
  if (lastAtText) parts.push_back(*lastAtText);
  return fmt::format("{}", fmt::join(parts, glyph::separator));
}

QString shortTimeFormat(const QLocale& locale) {
  // Some locales' short format still carries seconds (the C locale's is "HH:mm:ss"); a time of day
  // to the minute drops them with the separator before them.
  static const QRegularExpression seconds(QStringLiteral("[:.,]?s{1,2}(\\.z+)?"));
  return locale.timeFormat(QLocale::ShortFormat).remove(seconds).trimmed();
}

std::string shortTimeText(Time time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  const QLocale locale;
  return locale.toString(QDateTime::fromMSecsSinceEpoch(ms).time(), shortTimeFormat(locale)).toStdString();
}

}  // namespace pulsebay::app::SpeedTestSection
