/*
 * Follows the lines that reach the sink as facilities go missing and come back. missing() speaks
 * on the change from present to missing, present() silently arms it again, and say() keeps no
 * memory. That state is held per facility outside the fixture, and the tests here use different
 * facilities, so none depends on what another left behind.
 */
#include "platform/problem_lines.hpp"

#include <errno.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pulsebay {
namespace {

using ProblemLines::Facility;

class ProblemLinesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The sink gets only a view, so emplace_back makes a string of its own to keep.
    ProblemLines::setSinkForTesting([this](std::string_view line) { lines.emplace_back(line); });
  }
  // The sink holds a pointer to this fixture and must go before the fixture does.
  void TearDown() override { ProblemLines::setSinkForTesting({}); }
  std::string named(const char* sentence) { return std::string(program_invocation_short_name) + ": " + sentence; }
  std::vector<std::string> lines;
};

TEST_F(ProblemLinesTest, AMissingFacilityIsSaidOnceWhileItStaysMissing) {
  ProblemLines::missing(Facility::logind, "logind is missing.");
  ProblemLines::missing(Facility::logind, "logind is missing.");
  ProblemLines::missing(Facility::systemBus, "no system bus.");
  ProblemLines::present(Facility::systemBus);  // back: nothing said
  ProblemLines::missing(Facility::logind, "logind is missing.");
  EXPECT_EQ(lines, (std::vector<std::string>{named("logind is missing."), named("no system bus.")}));
}

TEST_F(ProblemLinesTest, ALossAfterARecoveryIsSaidAgain) {
  // A notification server that comes and goes: each loss is news, a repeat of the same loss isn't.
  for (const bool answers : {false, false, true, false, true, true, false}) {
    if (answers) {
      ProblemLines::present(Facility::notificationServer);
    } else {
      ProblemLines::missing(Facility::notificationServer, "no notification server.");
    }
  }
  // The losses that count are the first, fourth and seventh steps; the second only repeats the
  // first.
  EXPECT_EQ(lines.size(), 3u);
}

TEST_F(ProblemLinesTest, FaultsOfFilesAreSaidEachTime) {
  ProblemLines::say("a.json is not a regular file.");
  ProblemLines::say("a.json is not a regular file.");
  EXPECT_EQ(lines.size(), 2u);
}

}  // namespace
}  // namespace pulsebay
