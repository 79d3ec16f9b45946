#pragma once
// What the panel's speed-test section shows, from the speed-test controller's display.

#include <QLocale>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "model/speed_test_summary.hpp"

namespace pulsebay::app {

struct SpeedTestSectionModel {
  bool running = false;
  std::string runningText;   // "Running… 12 s" while running, else empty
  std::string buttonTitle;   // "Run speed test" / "Run again" when not running, else empty
  std::optional<std::string> resultLine;  // the last result's summary line
  std::string detailLine;    // idle latency, responsiveness and the time, with a result
  bool showsCaption = false;
  bool showsFailure = false;
  // Without the tool the button stays, disabled, and the sentence saying what is missing stands
  // where the caption would (and is the button's description).
  bool runEnabled = true;
  bool showsToolMissing = false;

  bool operator==(const SpeedTestSectionModel&) const = default;
};

namespace SpeedTestSection {

using Time = std::chrono::system_clock::time_point;

// `lastAtText` is the time of the last result as the user's locale writes it.
SpeedTestSectionModel model(std::optional<Time> startedAt, const std::optional<SpeedTestSummary>& last,
                            const std::optional<std::string>& lastAtText, bool failed, Time now,
                            bool toolMissing = false);

// Whole seconds since the start, truncated; 0 for a start in the future.
std::int64_t elapsedSeconds(Time startedAt, Time now);
// "Idle latency 18 ms · 850 RPM under load · 14:05", the parts that are known; empty without any.
std::string detailLine(const SpeedTestSummary& summary, const std::optional<std::string>& lastAtText);
// The locale's short time format, to the minute.
QString shortTimeFormat(const QLocale& locale);
// The local time of day in the locale's short format ("14:05", "2:05 PM").
std::string shortTimeText(Time time);

}  // namespace SpeedTestSection

}  // namespace pulsebay::app
