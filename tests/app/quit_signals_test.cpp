/*
 * Raises SIGTERM, SIGINT and SIGHUP in turn, one per run, in the test process itself, then spins
 * the event loop until quitRequested arrives once, carrying the number of the signal that was
 * raised.
 */
#include "controllers/quit_signals.hpp"

#include <signal.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pulsebay::app {
namespace {

class QuitSignalsTest : public ::testing::TestWithParam<int> {};

TEST_P(QuitSignalsTest, ReachTheMainLoopAsAQuitRequest) {
  QuitSignals signals;
  QSignalSpy quit(&signals, &QuitSignals::quitRequested);
  ASSERT_EQ(::raise(GetParam()), 0);  // would end the test program without the handler
  ASSERT_TRUE(quit.wait(3000));
  ASSERT_EQ(quit.count(), 1);
  EXPECT_EQ(quit.at(0).at(0).toInt(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalsTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

}  // namespace
}  // namespace pulsebay::app
