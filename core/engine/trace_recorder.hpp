#pragma once
// Writes the engine's events to a trace file, one line per event, flushed to storage event by
// event so that a trace survives a crash and can be read while it grows. The recorder is an actor
// of its own: record() encodes the event and hands the line to the recorder's writer thread, so a
// slow disk never holds the engine. Every failure is swallowed: the engine never notices the
// recorder. Trace files hold hardware addresses, so they are readable by their owner only.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/trace_event.hpp"
#include "model/date.hpp"

namespace pulsebay {

class TraceRecorder {
 public:
  // Creates the file empty (replacing one at that path) with mode 0600 and opens it. When that
  // fails the recorder is inert: every record is ignored.
  explicit TraceRecorder(const std::string& path);
  // Writes what is still queued, then closes the file.
  ~TraceRecorder();
  TraceRecorder(const TraceRecorder&) = delete;
  TraceRecorder& operator=(const TraceRecorder&) = delete;

  // A recorder writing "trace-<date>.jsonl" inside `directory` (the date in UTC without fraction,
  // ":" written as "-", e.g. trace-2025-03-01T12-00-05Z.jsonl); none when the path is absent or
  // empty. A directory that doesn't exist gives an inert recorder and no file.
  static std::shared_ptr<TraceRecorder> make(const std::optional<std::string>& directory,
                                             Date now = std::chrono::system_clock::now());

  // Queues the event as one whole line and returns at once; the writer appends it in the order
  // given, or nothing: an event that can't be encoded is dropped, and a line that couldn't be
  // written completely is cut off again. While more than `maxQueuedBytes` wait for a disk that
  // doesn't take them, new events are dropped.
  void record(const TraceEvent& event);
  // Waits until every line queued so far has been written (or failed).
  void flush();
  // Writes what is queued, then closes the file; later records are ignored.
  void close();

  bool isWriting() const;

  static constexpr std::size_t maxQueuedBytes = 4 * 1024 * 1024;

 private:
  void writeLoop();
  void writeLine(const std::string& line);  // on the writer thread

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  std::size_t queuedBytes_ = 0;
  bool writing_ = false;   // the writer holds lines taken from the queue
  bool closing_ = false;   // close() was asked: the writer ends once the queue is empty
  bool writerRunning_ = false;
  int fd_ = -1;            // the writer's while it runs; close() closes it after the writer ended
  bool open_ = false;      // the file is open and close() hasn't been asked
  long long length_ = 0;   // bytes of complete lines written
  std::thread writer_;
};

}  // namespace pulsebay
