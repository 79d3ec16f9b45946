/*
 * Covers how the speed test section turns the controller's state into what the user sees: button,
 * caption, running text, result line and detail line. The model is a pure function of its
 * arguments, including the current time, so a table of states can fix each outcome exactly. The
 * time texts depend on the default QLocale, which is shared by the whole process, so the tests
 * that change it put it back.
 */
#include "viewmodels/speed_test_section_model.hpp"

#include <QLocale>

#include <limits>

#include <gtest/gtest.h>

namespace pulsebay::app {
namespace {

using namespace std::chrono_literals;
using Time = SpeedTestSection::Time;

// A fixed moment, so that the running seconds come out the same on every run.
const Time now = Time(std::chrono::seconds(1'800'000'000));

SpeedTestSummary summary() {
  SpeedTestSummary s;
  s.downMbps = 245;
  s.upMbps = 38;
  s.responsiveness = "High";
  s.responsivenessRPM = 850;
  // Lies on the half, so the detail line must show 18 ms.
  s.idleLatencyMs = 17.5;
  return s;
}

TEST(SpeedTestSectionModel, StateTable) {
  // Taken from the summary itself: the table checks where this line appears, not how it is worded.
  const std::string line = summary().line();
  const std::string detail = "Idle latency 18 ms \u00B7 850 RPM under load \u00B7 14:05";
  struct Case {
    const char* name;
    std::optional<Time> startedAt;
    bool hasLast;
    bool failed;
    SpeedTestSectionModel expected;
    // Last and with a default, so only the rows about a missing tool need to give it.
    bool toolMissing = false;
  };
  // Without the tool: the button disabled, the reason where the caption stood, nothing else.
  const SpeedTestSectionModel missing{false, "", "Run speed test", std::nullopt, "", false, false, false, true};
  const SpeedTestSectionModel missingAfterResult{false, "", "Run again", line, detail, false, false, false, true};
  // Running wins over a failure: the failed flag is given but hidden, and the button title is
  // empty. A previous result stays visible in every state, and the caption shows only before any
  // attempt has been made. A missing tool hides a failure too.
  const Case cases[] = {
      {"never run", std::nullopt, false, false, {false, "", "Run speed test", std::nullopt, "", true, false}},
      {"first attempt failed", std::nullopt, false, true, {false, "", "Run speed test", std::nullopt, "", false, true}},
      {"result", std::nullopt, true, false, {false, "", "Run again", line, detail, false, false}},
      {"result then failure", std::nullopt, true, true, {false, "", "Run again", line, detail, false, true}},
      {"running first", now - 12s, false, false, {true, "Running\u2026 12 s", "", std::nullopt, "", false, false}},
      {"running after failure", now - 1s, false, true, {true, "Running\u2026 1 s", "", std::nullopt, "", false, false}},
      {"running again", now - 3s, true, true, {true, "Running\u2026 3 s", "", line, detail, false, false}},
      {"tool missing", std::nullopt, false, false, missing, true},
      {"tool missing, failure hidden", std::nullopt, false, true, missing, true},
      {"tool missing, result kept", std::nullopt, true, false, missingAfterResult, true},
  };
  for (const auto& c : cases) {
    const auto last = c.hasLast ? std::optional(summary()) : std::nullopt;
    // The result and its time go together, so a row has both or neither.
    const auto lastAt = c.hasLast ? std::optional<std::string>("14:05") : std::nullopt;
    EXPECT_EQ(SpeedTestSection::model(c.startedAt, last, lastAt, c.failed, now, c.toolMissing), c.expected)
        << c.name;
  }
}

TEST(SpeedTestSectionModel, ElapsedSecondsTruncateAndNeverGoBelowZero) {
  struct Case {
    Time startedAt;
    std::int64_t seconds;
  };
  // Whole seconds are cut off, not rounded: 999 ms gives 0 and 1999 ms gives 1. A start in the
  // future, as after the clock was set back, gives 0 and not a negative number.
  const Case cases[] = {{now, 0}, {now - 999ms, 0}, {now - 1s, 1}, {now - 1999ms, 1}, {now + 5s, 0}, {now - 90s, 90}};
  for (const auto& c : cases) EXPECT_EQ(SpeedTestSection::elapsedSeconds(c.startedAt, now), c.seconds);
  EXPECT_EQ(SpeedTestSection::model(now + 2s, std::nullopt, std::nullopt, false, now).runningText,
            "Running\u2026 0 s");
}

TEST(SpeedTestSectionModel, DetailLineHasOnlyTheKnownParts) {
  struct Case {
    const char* name;
    std::optional<double> idle;
    std::optional<std::string> rating;
    std::optional<std::int64_t> rpm;
    std::optional<std::string> time;
    std::string expected;
  };
  // Each part stands or falls by itself, without stray separators. RPM needs its rating and a
  // rating alone adds nothing, so both rows show just the time. A latency that is not a number is
  // left out like an absent one.
  const Case cases[] = {
      {"all", 18.4, "High", 850, "14:05", "Idle latency 18 ms \u00B7 850 RPM under load \u00B7 14:05"},
      {"half rounds away from zero", 12.5, std::nullopt, std::nullopt, std::nullopt, "Idle latency 13 ms"},
      {"RPM without its rating", std::nullopt, std::nullopt, 850, "14:05", "14:05"},
      {"time only", std::nullopt, "Low", std::nullopt, "09:30", "09:30"},
      {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""},
      {"latency without a number", std::numeric_limits<double>::quiet_NaN(), std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SpeedTestSummary s;
    s.downMbps = 10;
    s.idleLatencyMs = c.idle;
    s.responsiveness = c.rating;
    s.responsivenessRPM = c.rpm;
    EXPECT_EQ(SpeedTestSection::detailLine(s, c.time), c.expected) << c.name;
  }
}

TEST(SpeedTestSectionModel, ShortTimeFollowsTheLocaleWithoutADate) {
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const std::string text = SpeedTestSection::shortTimeText(now);
  // Restored before the checks, because a failing ASSERT leaves the test at once and the German
  // default would stay for later tests.
  QLocale::setDefault(saved);
  // hh:mm in the local zone: two fields, no date, no seconds.
  ASSERT_EQ(text.size(), 5u) << text;
  EXPECT_EQ(text[2], ':');
}

// The time of the test is to the minute, in the locale's own style, whatever its short format holds.
TEST(SpeedTestSectionModel, ShortTimeFormatHasNoSeconds) {
  // The C and German formats are given in full. For the other two only the rules are checked:
  // minutes with two digits and no seconds.
  const struct {
    QLocale locale;
    QString expected;  // empty: only "no seconds" is checked
  } cases[] = {
      {QLocale::c(), QStringLiteral("HH:mm")},  // its short format is "HH:mm:ss"
      {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("HH:mm")},
      {QLocale(QLocale::English, QLocale::UnitedStates), QString()},
      {QLocale(QLocale::Finnish, QLocale::Finland), QString()},
  };
  for (const auto& c : cases) {
    const QString format = SpeedTestSection::shortTimeFormat(c.locale);
    // The search is case-sensitive, and a lower-case s is what stands for seconds in Qt's time
    // formats.
    EXPECT_FALSE(format.contains(QLatin1Char('s'))) << format.toStdString();
    EXPECT_TRUE(format.contains(QStringLiteral("mm"))) << format.toStdString();
    if (!c.expected.isEmpty()) {
      EXPECT_EQ(format, c.expected);
    }
  }
  const QLocale saved;
  // The same rule through the finished text: with seconds the C locale would give eight
  // characters, as in 14:05:00, and without them five.
  QLocale::setDefault(QLocale::c());
  const std::string text = SpeedTestSection::shortTimeText(now);
  QLocale::setDefault(saved);
  EXPECT_EQ(text.size(), 5u) << text;
}

}  // namespace
}  // namespace pulsebay::app
