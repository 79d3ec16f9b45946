/*
 * Checks a stream of network snapshots between a pushing side and one reading coroutine. A reader
 * coroutine collects interface names until next() yields nothing, while the test pushes, finishes
 * or closes the stream around it. finish() lets the reader drain what is buffered, close() ends a
 * waiting read, and after either one push() returns false.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "engine/network_change_stream.hpp"

namespace pulsebay {
namespace {

NetworkSnapshot on(const std::string& interface) {
  NetworkSnapshot snapshot;
  snapshot.primaryInterface = interface;
  return snapshot;
}

// Reads the stream to its end, noting each snapshot's interface.
asio::awaitable<void> readAll(std::shared_ptr<NetworkChangeStream> stream, std::vector<std::string>& seen,
                              bool& ended) {
  // The coroutine owns a share of the stream, but seen and ended are the test's locals and must
  // outlive it.
  for (;;) {
    auto snapshot = co_await stream->next();
    if (!snapshot) break;
    seen.push_back(snapshot->primaryInterface.value_or("-"));
  }
  ended = true;
}

TEST(NetworkChangeStream, DeliversInOrderAndEndsAfterWhatIsBuffered) {
  asio::io_context io;
  auto stream = NetworkChangeStream::make();
  std::vector<std::string> seen;
  bool ended = false;
  EXPECT_TRUE(stream->push(on("a")));
  asio::co_spawn(io, readAll(stream, seen, ended), asio::detached);
  // poll() runs only what is ready: the reader takes "a" and is left suspended in next().
  io.poll();
  EXPECT_EQ(seen, std::vector<std::string>{"a"});
  EXPECT_TRUE(stream->push(on("b")));
  EXPECT_TRUE(stream->push(on("c")));
  stream->finish();
  // The refused "d" must not turn up behind "b" and "c", which are still buffered.
  EXPECT_FALSE(stream->push(on("d")));
  io.run();
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(ended);
}

TEST(NetworkChangeStream, AWaitingReaderKeepsTheLoopAliveAndWakesFromAnotherThread) {
  asio::io_context io;
  auto stream = NetworkChangeStream::make();
  std::vector<std::string> seen;
  bool ended = false;
  // This read is the loop's only task, so the pending next() itself has to keep run() from
  // returning before the producer pushes.
  asio::co_spawn(io, readAll(stream, seen, ended), asio::detached);
  std::thread producer([&] {
    for (const char* name : {"x", "y"}) stream->push(on(name));
    stream->finish();
  });
  io.run();  // returns only once the reader has seen the end
  producer.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(ended);
}

TEST(NetworkChangeStream, CloseEndsAPendingReadAndRefusesLaterPushes) {
  asio::io_context io;
  auto stream = NetworkChangeStream::make();
  std::vector<std::string> seen;
  bool ended = false;
  asio::co_spawn(io, readAll(stream, seen, ended), asio::detached);
  // This brings the reader to its first next(), so that close() meets a read already waiting.
  io.poll();
  EXPECT_FALSE(ended);
  stream->close();
  EXPECT_TRUE(stream->isClosed());
  EXPECT_FALSE(stream->push(on("late")));
  io.run();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace pulsebay
