/*
 * Pins how a hop's samples are stored and divided into stretches, and how histories are kept apart
 * by network and hop. HopHistory is a ring of fixed capacity in which a full buffer gives up its
 * oldest sample to the next append. markGap leaves a pending state that the next append turns into
 * a new stretch, and noteHealth records where a slow stretch began until a gap or another verdict
 * clears it. HistoryStore creates a history on the first record for a key and hop, and passes gaps
 * and health on to existing histories only.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "model/health_policy.hpp"
#include "model/history_store.hpp"
#include "sample_series.hpp"

namespace pulsebay {
namespace {

using namespace testing;

// Turns times back into the second offsets the tests are written in, so an expected history reads
// as a plain list.
std::vector<double> offsetsOf(const std::vector<Sample>& samples) {
  std::vector<double> offsets;
  for (const auto& s : samples) offsets.push_back(std::chrono::duration<double>(s.time - at(0)).count());
  return offsets;
}

TEST(HopHistory, CapacityBelowOneKeepsTheNewestSample) {
  // The capacity is passed in signed and read back unsigned, so a negative value has to be raised
  // to 1 before it is converted; otherwise -5 would become a huge size. Of the samples at 0, 2 and
  // 4 only the last stays.
  for (long long capacity : {0LL, -5LL}) {
    auto history = historyOf(every(0, 3, 10), HopID::router, capacity);
    EXPECT_EQ(history.capacity(), 1u);
    EXPECT_EQ(offsetsOf(history.ordered()), (std::vector<double>{4}));
  }
}

TEST(HopHistory, RingKeepsTheNewestInTimeOrder) {
  auto history = historyOf(every(0, 4, 10), HopID::router, 4);
  EXPECT_EQ(history.head(), 0u);
  // The buffer is full, so the fifth sample takes the place of the one at 0 and head moves on to
  // 1. Three more appends bring head round to 0 again.
  history.append(sampleAt({8, 10}));
  EXPECT_EQ(history.head(), 1u);
  EXPECT_EQ(history.buffer().size(), 4u);
  EXPECT_EQ(offsetsOf(history.ordered()), (std::vector<double>{2, 4, 6, 8}));
  for (double t : {10, 12, 14}) history.append(sampleAt({t, 10}));
  EXPECT_EQ(history.head(), 0u);
  EXPECT_EQ(offsetsOf(history.ordered()), (std::vector<double>{8, 10, 12, 14}));
  history.append(sampleAt({16, 10}));
  // The ring now holds 10, 12, 14 and 16, and the sample at exactly 12 belongs to the result.
  EXPECT_EQ(offsetsOf(history.samples(at(12))), (std::vector<double>{12, 14, 16}));  // at or after
}

// Samples normally arrive in time order, but the clock can be set back: whatever the order, the
// samples kept are exactly those at or after the date asked for, oldest first.
TEST(HopHistory, SamplesSinceADateWhateverTheOrderOfArrival) {
  // A fixed seed makes each run produce the same sequence, so a failure can be repeated from the
  // printed capacity, rate and step.
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t below) {
    // Unsigned arithmetic wraps at 32 bits by definition. The shift drops the low bits, which vary
    // least in a generator of this kind.
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % below;
  };
  for (const long long capacity : {1LL, 2LL, 5LL, 16LL}) {
    for (const std::uint32_t backwardsOneIn : {0u, 3u, 40u}) {
      HopHistory history(capacity);
      double clock = 0;
      for (int step = 0; step < 80; ++step) {
        // Zero means the clock is never set back. It is tested first because next(0) would divide
        // by zero.
        const bool back = backwardsOneIn != 0 && next(backwardsOneIn) == 0;
        // The value is converted to double before the minus sign, since negating an unsigned
        // number would wrap to a large positive one. A step back is 0 to 29 s, a step forward 0 to
        // 2 s.
        clock += back ? -double(next(30)) : double(next(3));  // repeated dates happen too
        // The step number serves as latency, so samples with the same date can still be told apart
        // in the comparison.
        history.append(Sample{HopID::router, at(clock), double(step), SampleTag::normal, std::nullopt});
        const auto all = history.ordered();
        // The dates run from well before the newest sample to just after it. After a step back,
        // even clock + 1 can match samples that arrived earlier.
        for (const double since : {clock - 100, clock - 7, clock - 2, clock, clock + 1}) {
          std::vector<Sample> expected;
          // A plain filter over all stored samples serves as the reference, so samples() may
          // search in a quicker way but must give the same samples in the same order as ordered().
          for (const auto& sample : all) {
            if (sample.time >= at(since)) expected.push_back(sample);
          }
          ASSERT_EQ(history.samples(at(since)), expected)
              << "capacity " << capacity << ", backwards one in " << backwardsOneIn << ", step " << step;
        }
      }
    }
  }
}

// A new history behaves as if a gap had just been marked. Any sample, lost ones included, ends the
// pending gap and starts the stretch, but only an answer sets answeredSinceGap: the loss at 20
// starts the stretch and the answer at 22 completes it.
TEST(HopHistory, GapsStartStretches) {
  HopHistory history(10);
  EXPECT_TRUE(history.gapPending());
  EXPECT_FALSE(history.answeredSinceGap());
  EXPECT_EQ(history.stretchStart(), std::nullopt);

  history.append(sampleAt({0, 10}));
  EXPECT_FALSE(history.gapPending());
  EXPECT_TRUE(history.answeredSinceGap());
  EXPECT_EQ(history.stretchStart(), at(0));

  history.noteHealth(healthOf(HopStatus::degraded, HealthReason::slow), at(2), 6);
  history.markGap();
  EXPECT_TRUE(history.gapPending());
  EXPECT_FALSE(history.answeredSinceGap());
  EXPECT_EQ(history.degradedSince(), std::nullopt);
  EXPECT_EQ(history.stretchStart(), at(0));  // kept until the next sample

  history.append(sampleAt({20, testing::lost}));
  EXPECT_EQ(history.stretchStart(), at(20));
  EXPECT_FALSE(history.answeredSinceGap());
  history.append(sampleAt({22, 10}));
  EXPECT_EQ(history.stretchStart(), at(20));
  EXPECT_TRUE(history.answeredSinceGap());

  // Samples from before the gap stay stored.
  EXPECT_EQ(offsetsOf(history.samples(at(-1))), (std::vector<double>{0, 20, 22}));
}

// Slow is reported only after it has lasted for sustain, so the start is dated back: 100 - 6 = 94.
// A second slow verdict at 102 must keep 94 and not move it to 96, or the baseline would creep
// into the slow stretch. A verdict with another reason clears the start.
TEST(HopHistory, NoteHealthKeepsTheStartOfASlowStretch) {
  HopHistory history(10);
  const auto slow = healthOf(HopStatus::degraded, HealthReason::slow);
  history.noteHealth(slow, at(100), 6);
  EXPECT_EQ(history.degradedSince(), at(94));
  history.noteHealth(slow, at(102), 6);
  EXPECT_EQ(history.degradedSince(), at(94));
  history.noteHealth(healthOf(HopStatus::degraded, HealthReason::losingPackets), at(104), 6);
  EXPECT_EQ(history.degradedSince(), std::nullopt);
  history.noteHealth(slow, at(106), 6);
  history.noteHealth(healthOf(HopStatus::down, HealthReason::notResponding), at(108), 6);
  EXPECT_EQ(history.degradedSince(), std::nullopt);
}

// The capacity is the window divided by the probe interval, rounded up so that the window is fully
// covered: 1 s at one probe every 2 s still needs one place.
TEST(HopHistory, CapacityForPolicy) {
  struct Case {
    std::chrono::nanoseconds interval;
    double window;
    long long capacity;
  } cases[] = {
      {std::chrono::seconds(2), 3600, 1800},
      {std::chrono::milliseconds(1500), 3600, 2400},
      {std::chrono::seconds(7), 3600, 515},  // 514.28… rounded up
      {std::chrono::seconds(2), 1, 1},
  };
  for (const auto& c : cases) {
    HealthPolicy policy;
    policy.probeInterval = c.interval;
    policy.historyWindow = c.window;
    EXPECT_EQ(HopHistory::capacityFor(policy), c.capacity);
  }
  EXPECT_EQ(HopHistory::capacityFor(HealthPolicy::standard()), 1800);

  HealthPolicy zero;
  // An interval of zero would make the division meaningless, so it is refused.
  zero.probeInterval = {};
  EXPECT_THROW(HopHistory::capacityFor(zero), std::logic_error);
  HealthPolicy huge;
  // A window this long asks for more samples than capacityFor accepts, and it throws instead of
  // returning a cut-down number.
  huge.historyWindow = 1e12;
  EXPECT_THROW(HopHistory::capacityFor(huge), std::logic_error);
}

const NetworkKey home{"wlan0", "aa:bb:cc:dd:ee:ff", std::nullopt};
const NetworkKey office{"eth0", "11:22:33:44:55:66", std::nullopt};

TEST(HistoryStore, KeepsOneHistoryPerNetworkAndHop) {
  HistoryStore store(HealthPolicy::standard());
  EXPECT_EQ(store.capacity(), 1800);

  store.markGap(home);  // creates nothing
  EXPECT_TRUE(store.histories().empty());

  store.record(sampleAt({0, 10}, HopID::router), home);
  store.record(sampleAt({0, 20}, HopID::dns), home);
  store.record(sampleAt({2, 30}, HopID::router), office);
  store.record(sampleAt({2, 11}, HopID::router), home);

  const auto router = store.history(home, HopID::router);
  ASSERT_TRUE(router);
  EXPECT_EQ(router->capacity(), 1800u);
  EXPECT_EQ(offsetsOf(router->ordered()), (std::vector<double>{0, 2}));
  // The record for office in between did not break the stretch at home. Only a marked gap does
  // that.
  EXPECT_EQ(router->stretchStart(), at(0));
  EXPECT_EQ(store.history(office, HopID::router)->ordered().size(), 1u);
  EXPECT_EQ(store.history(office, HopID::dns), std::nullopt);
  // This key differs from home just by the missing router address, and that is enough to find
  // nothing.
  EXPECT_EQ(store.history(NetworkKey{"wlan0", std::nullopt, std::nullopt}, HopID::router), std::nullopt);
}

TEST(HistoryStore, GapsReachTheChosenHistories) {
  HistoryStore store(HealthPolicy::standard());
  for (auto hop : {HopID::router, HopID::dns}) {
    store.record(sampleAt({0, 10}, hop), home);
    store.record(sampleAt({0, 10}, hop), office);
  }
  // find returns nullptr for an unknown pair and the result is used unchecked, so call this only
  // for pairs recorded above.
  auto gapPending = [&](const NetworkKey& key, HopID hop) { return store.find(key, hop)->gapPending(); };

  store.markGap(home, HopID::dns);
  store.markGap(home, HopID::internet);  // no such history: nothing happens
  EXPECT_FALSE(gapPending(home, HopID::router));
  EXPECT_TRUE(gapPending(home, HopID::dns));
  EXPECT_EQ(store.find(home, HopID::internet), nullptr);

  store.markGap(office);
  EXPECT_TRUE(gapPending(office, HopID::router));
  EXPECT_TRUE(gapPending(office, HopID::dns));
  EXPECT_FALSE(gapPending(home, HopID::router));

  // Ends the pending gap on this history first, so that markGapEverywhere has something to change
  // at office too.
  store.record(sampleAt({4, 10}, HopID::router), office);
  store.markGapEverywhere();
  for (const auto& key : {home, office}) {
    for (auto hop : {HopID::router, HopID::dns}) EXPECT_TRUE(gapPending(key, hop));
  }
  // Returning to a network appends to its history and starts a new stretch there.
  store.record(sampleAt({10, 12}, HopID::router), home);
  EXPECT_EQ(store.find(home, HopID::router)->stretchStart(), at(10));
  EXPECT_EQ(store.find(home, HopID::router)->ordered().size(), 2u);
}

TEST(HistoryStore, NoteHealthCreatesNothing) {
  HistoryStore store(HealthPolicy::standard());
  store.record(sampleAt({0, 10}, HopID::router), home);
  // A copy of the whole store, taken before the calls, also reveals an empty history created by
  // mistake.
  const auto before = store;
  const auto slow = healthOf(HopStatus::degraded, HealthReason::slow);
  store.noteHealth(office, HopID::router, slow, at(10), 6);
  store.noteHealth(home, HopID::dns, slow, at(10), 6);
  EXPECT_EQ(store, before);
  store.noteHealth(home, HopID::router, slow, at(10), 6);
  EXPECT_EQ(store.find(home, HopID::router)->degradedSince(), at(4));
}

}  // namespace
}  // namespace pulsebay
