/*
 * Checks a stream that holds just the newest snapshot. One test counts the wake calls on a single
 * thread, the other runs a producer thread against a polling consumer; both tell snapshots apart
 * by a number stored as the interface name.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/snapshot_stream.hpp"

namespace pulsebay {
namespace {

EngineSnapshot numbered(int n) {
  EngineSnapshot snapshot;
  snapshot.network.primaryInterface = std::to_string(n);
  return snapshot;
}

TEST(SnapshotStream, WakesOncePerBatchAndKeepsOnlyTheNewest) {
  SnapshotStream stream;
  stream.put(numbered(1));
  int wakes = 0;
  stream.setWake([&] { ++wakes; });
  EXPECT_EQ(wakes, 1);  // a snapshot was already waiting
  stream.put(numbered(2));
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(stream.take()->network.primaryInterface, "2");
  EXPECT_FALSE(stream.take());
  stream.put(numbered(3));
  EXPECT_EQ(wakes, 2);
}

TEST(SnapshotStream, AConsumerOnAnotherThreadEndsWithTheLastSnapshot) {
  SnapshotStream stream;
  std::atomic<bool> done = false;
  std::thread engine([&] {
    for (int n = 1; n <= 2000; ++n) stream.put(numbered(n));
    done = true;
  });
  int last = 0;
  for (;;) {
    // Read before draining: once the flag is true, all 2000 puts have happened, so the drain that
    // follows is sure to reach the last one.
    const bool finished = done;
    while (auto snapshot = stream.take()) {
      const int n = std::stoi(*snapshot->network.primaryInterface);
      EXPECT_GT(n, last);  // never an older one after a newer one
      last = n;
    }
    if (finished) break;
  }
  engine.join();
  if (auto rest = stream.take()) last = std::stoi(*rest->network.primaryInterface);
  EXPECT_EQ(last, 2000);
}

}  // namespace
}  // namespace pulsebay
