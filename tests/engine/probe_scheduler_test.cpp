/*
 * Drives the scheduler's own loop through start(), stop(), pause(), resume() and probeNow(), with
 * scripted network, probes and wait. poll() runs whatever is ready, after which the loop normally
 * rests in the scripted wait, and nextRound() takes it through another round. The generation
 * number ties the tests together: it rises when the network changes or the scheduler is paused,
 * and a round overtaken by such a change is dropped whole. Finished rounds appear in snapshots(),
 * where take() removes what it returns, so a second take() shows whether anything new was
 * published.
 */
#include <gtest/gtest.h>

#include "scheduler_fixture.hpp"

namespace pulsebay::testing {
namespace {

using SchedulerTest = SchedulerFixture;

TEST_F(SchedulerTest, StartTwiceRunsOneLoopAndOneWatcher) {
  scheduler->start();
  scheduler->start();
  poll();
  // One stream, one reading of the network and one wait show that the second start() added
  // nothing.
  EXPECT_EQ(network->streams.size(), 1u);
  EXPECT_EQ(network->currentCalls, 1);
  EXPECT_EQ(wait->requested, (std::vector<steady_clock::duration>{2s}));
  EXPECT_EQ(scheduler->generation(), 1);  // the first network ever seen is a change

  const auto snapshot = scheduler->snapshots()->take();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->network, wiredNetwork());
  EXPECT_EQ(snapshot->hops.at(HopID::router).currentMs, 2.0);
  EXPECT_EQ(snapshot->hops.at(HopID::internet).currentMs, 12.0);
  EXPECT_EQ(snapshot->graph.at(HopID::dns).size(), 1u);
  EXPECT_FALSE(scheduler->snapshots()->take());
}

TEST_F(SchedulerTest, ProbeNowDuringAWaitStartsTheNextRoundAtOnce) {
  scheduler->start();
  poll();
  ASSERT_TRUE(wait->waiting());
  scheduler->probeNow();
  poll();
  EXPECT_EQ(network->currentCalls, 2);
  // The wait is cut short and not left to run beside the new round. The second request is the wait
  // after that round.
  EXPECT_EQ(wait->cancels, 1);
  EXPECT_EQ(wait->requested.size(), 2u);
  EXPECT_TRUE(wait->waiting());
}

TEST_F(SchedulerTest, ProbeNowDuringARoundFollowsItWithoutAWaitOnce) {
  // Held probes keep the round open, so both calls to probeNow() arrive while it is running.
  probes->hold = true;
  scheduler->start();
  poll();
  ASSERT_GT(probes->held(), 0u);
  scheduler->probeNow();
  scheduler->probeNow();
  poll();
  probes->release();
  poll();
  EXPECT_EQ(network->currentCalls, 2);  // the round and one extra, not two
  // The extra round follows directly, so the only wait comes after it.
  EXPECT_EQ(wait->requested.size(), 1u);
  EXPECT_EQ(wait->cancels, 0);
  EXPECT_TRUE(wait->waiting());
}

TEST_F(SchedulerTest, AppliedSnapshotsRaiseTheGenerationOnlyForAnotherNetwork) {
  NetworkSnapshot noInterface;
  // The first snapshot counts as a change even without an interface, but no history is created for
  // it. Applying the same one again changes nothing.
  EXPECT_TRUE(onStrand([&] { return scheduler->apply(noInterface); }));
  EXPECT_EQ(scheduler->generation(), 1);
  EXPECT_TRUE(scheduler->store().histories().empty());
  EXPECT_FALSE(onStrand([&] { return scheduler->apply(noInterface); }));
  EXPECT_TRUE(onStrand([&] { return scheduler->apply(wiredNetwork()); }));
  EXPECT_EQ(scheduler->generation(), 2);
  NetworkSnapshot linkDown = wiredNetwork();
  linkDown.link = LinkState::down();
  // Losing the link raises the generation too, although the rest of the snapshot is the same.
  EXPECT_TRUE(onStrand([&] { return scheduler->apply(linkDown); }));
  EXPECT_EQ(scheduler->generation(), 3);
  EXPECT_EQ(scheduler->latest(), linkDown);
}

TEST_F(SchedulerTest, NewDNSListOnTheSameNetworkGapsOnlyTheDNSHopAndMakesTheLookupDue) {
  scheduler->start();
  poll();
  nextRound();
  EXPECT_EQ(probes->count("query " + resolverA + " "), 3);  // hop question twice, one lookup
  NetworkSnapshot changed = wiredNetwork();
  // The old server is still in the list, but behind the new one, and the DNS hop asks the first.
  changed.dnsServers = {resolverB, resolverA};
  network->publish(changed);
  poll();
  // The network is still the same one, so a running round wouldn't be dropped and the other hops
  // keep their stretches.
  EXPECT_EQ(scheduler->generation(), 1);
  EXPECT_TRUE(history(changed, HopID::dns)->gapPending());
  EXPECT_FALSE(history(changed, HopID::router)->gapPending());
  EXPECT_FALSE(history(changed, HopID::internet)->gapPending());

  nextRound();
  EXPECT_EQ(probes->count("query " + resolverB + " dns-hop.test"), 1);
  // The lookup's usual interval hasn't passed since the last one. It runs now because its server
  // is new.
  EXPECT_EQ(probes->count("query " + resolverB + " "), 2);  // and the uncached lookup, at once
  EXPECT_EQ(history(changed, HopID::dns)->stretchStart(), now);
}

TEST_F(SchedulerTest, PauseDropsRoundsAndStartsNewStretchesAfterResume) {
  scheduler->start();
  poll();
  const Date firstRound = now;
  // Emptying the slot here makes the empty take() below prove that the paused round published
  // nothing.
  scheduler->snapshots()->take();
  scheduler->pause();
  poll();
  // Pausing raises the generation, which is what drops a round in progress. Resuming doesn't raise
  // it again, as checked below.
  EXPECT_EQ(scheduler->generation(), 2);
  for (HopID hop : probedHops) EXPECT_TRUE(history(wiredNetwork(), hop)->gapPending());

  nextRound();
  EXPECT_FALSE(scheduler->snapshots()->take());
  EXPECT_EQ(network->currentCalls, 1);  // a paused round doesn't even read the network
  // A pending gap starts no stretch by itself; the next recorded sample does.
  EXPECT_EQ(history(wiredNetwork(), HopID::router)->stretchStart(), firstRound);

  scheduler->resume();
  nextRound();
  const auto snapshot = scheduler->snapshots()->take();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(scheduler->generation(), 2);
  for (HopID hop : probedHops) {
    EXPECT_EQ(history(wiredNetwork(), hop)->stretchStart(), now);
    EXPECT_EQ(snapshot->graph.at(hop).size(), 1u);  // the chart starts after the gap
  }
}

TEST_F(SchedulerTest, PauseWhileProbesRunDiscardsTheRound) {
  probes->hold = true;
  scheduler->start();
  poll();
  scheduler->pause();
  poll();
  probes->release();
  poll();
  EXPECT_FALSE(scheduler->snapshots()->take());
  // No sample is stored ahead of the round's end, so a dropped round leaves no trace in the
  // histories.
  EXPECT_TRUE(scheduler->store().histories().empty());
}

TEST_F(SchedulerTest, ASlowConsumerSeesOnlyTheNewestSnapshot) {
  int wakes = 0;
  scheduler->snapshots()->setWake([&] { ++wakes; });
  scheduler->start();
  poll();
  nextRound();
  nextRound();
  // Three rounds have published by now, but only the first found the slot empty. Further wakes are
  // held back until the consumer has called take().
  EXPECT_EQ(wakes, 1);
  const auto snapshot = scheduler->snapshots()->take();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->graph.at(HopID::link).back().time, now);
  EXPECT_FALSE(scheduler->snapshots()->take());
  nextRound();
  EXPECT_EQ(wakes, 2);
}

TEST_F(SchedulerTest, ANetworkChangeWhileProbesRunDiscardsTheRound) {
  probes->hold = true;
  scheduler->start();
  poll();
  network->publish(otherNetwork());
  poll();
  EXPECT_EQ(scheduler->generation(), 2);
  probes->release();
  poll();
  EXPECT_FALSE(scheduler->snapshots()->take());
  EXPECT_TRUE(scheduler->store().histories().empty());
  // The dropped round had already asked about the portal. That answer belongs to the old network,
  // so the next round has to ask again.
  EXPECT_EQ(probes->count("captive"), 1);

  nextRound();  // the new generation checks the portal again
  EXPECT_EQ(probes->count("captive"), 2);
  const auto snapshot = scheduler->snapshots()->take();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->network, otherNetwork());
  EXPECT_EQ(snapshot->captive, CaptiveResult::open);
}

TEST_F(SchedulerTest, StopDuringARoundDiscardsItAndStartGoesOnWithTheSameHistories) {
  scheduler->start();
  poll();
  scheduler->snapshots()->take();
  // The probes are held before probeNow() so that stop() comes in the middle of the second round.
  probes->hold = true;
  scheduler->probeNow();
  poll();
  scheduler->stop();
  poll();
  EXPECT_TRUE(network->streams[0]->isClosed());
  probes->release();
  poll();
  EXPECT_FALSE(scheduler->snapshots()->take());
  // Only the first round's sample is there. After the restart the count goes to 2, so the
  // histories outlive a stop.
  EXPECT_EQ(history(wiredNetwork(), HopID::router)->buffer().size(), 1u);
  EXPECT_EQ(wait->requested.size(), 1u);  // the stopped loop doesn't wait again

  scheduler->start();
  poll();
  EXPECT_EQ(network->streams.size(), 2u);
  ASSERT_TRUE(scheduler->snapshots()->take());
  EXPECT_EQ(history(wiredNetwork(), HopID::router)->buffer().size(), 2u);
}

TEST_F(SchedulerTest, StopDuringAWaitEndsTheLoop) {
  scheduler->start();
  poll();
  scheduler->stop();
  poll();
  // stop() has to end the wait as well, and a later probeNow() doesn't bring the loop back.
  EXPECT_FALSE(wait->waiting());
  scheduler->probeNow();
  poll();
  EXPECT_EQ(network->currentCalls, 1);
}

TEST_F(SchedulerTest, AFailingRoundIsDiscardedAndTheLoopGoesOn) {
  probes->throwOnce = true;
  scheduler->start();
  poll();
  EXPECT_FALSE(scheduler->snapshots()->take());
  // A failed round is followed by the normal wait, so repeated failures can't turn into a busy
  // loop.
  EXPECT_EQ(wait->requested.size(), 1u);
  nextRound();
  EXPECT_TRUE(scheduler->snapshots()->take());
}

TEST_F(SchedulerTest, AFailingWaitStillPausesAndTheLoopGoesOn) {
  // The pause that replaces a failed wait takes real time, so a short interval keeps the test
  // quick.
  policy.probeInterval = 20ms;
  make();
  wait->throwOnce = true;
  scheduler->start();
  poll();
  ASSERT_TRUE(scheduler->snapshots()->take());
  ASSERT_EQ(wait->requested.size(), 1u);
  // No round follows at once: the pause is kept on the engine's own clock.
  EXPECT_FALSE(scheduler->snapshots()->take());
  std::optional<EngineSnapshot> second;
  for (int i = 0; i < 200 && !second; ++i) {
    // An io_context that has run out of work stays stopped until restart(). With 200 turns of 10
    // ms the second round gets about 2 s to appear.
    io.restart();
    io.run_for(10ms);
    second = scheduler->snapshots()->take();
  }
  EXPECT_TRUE(second) << "the loop ended with the failed wait";
  // One request failed and the other follows the second round, so the scripted wait is used again
  // after its failure.
  EXPECT_EQ(wait->requested.size(), 2u);
}

TEST_F(SchedulerTest, AChangeStreamThatFailsIsAskedForAgainAndTheRoundsGoOn) {
  network->failingChanges = 2;  // at start and before the first round
  scheduler->start();
  poll();
  // Rounds read the network themselves and so publish without a watcher. The next round's attempt
  // to open the stream is the third, and it succeeds.
  EXPECT_TRUE(scheduler->snapshots()->take());
  EXPECT_TRUE(network->streams.empty());
  nextRound();
  EXPECT_TRUE(scheduler->snapshots()->take());
  ASSERT_EQ(network->streams.size(), 1u);
  // The new watcher notices a change of network between rounds.
  const std::int64_t before = onStrand([this] { return scheduler->generation(); });
  network->publish(otherNetwork());
  poll();
  EXPECT_EQ(onStrand([this] { return scheduler->generation(); }), before + 1);
}

TEST_F(SchedulerTest, SpeedTestTagsEverySampleOfTheRound) {
  scheduler->setSpeedTestRunning(true);
  scheduler->start();
  poll();
  const auto snapshot = scheduler->snapshots()->take();
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->speedTestRunning);
  for (HopID hop : probedHops) {
    ASSERT_EQ(snapshot->graph.at(hop).size(), 1u);
    EXPECT_EQ(snapshot->graph.at(hop)[0].tag, SampleTag::speedTest);
  }
  // The tag follows the flag as each round finds it, so only samples taken from now on are normal.
  scheduler->setSpeedTestRunning(false);
  nextRound();
  EXPECT_EQ(scheduler->snapshots()->take()->graph.at(HopID::router).back().tag, SampleTag::normal);
}

}  // namespace
}  // namespace pulsebay::testing
