#pragma once
// Writes the engine's events to a trace file, one line per event, flushed to storage event by
// event so that a trace survives a crash and can be read while it grows. Every failure is
// swallowed: the engine never notices the recorder.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/trace_event.hpp"
#include "model/date.hpp"

namespace pulsebay {

class TraceRecorder {
 public:
  // Creates the file empty (replacing one at that path) and opens it. When that fails the
  // recorder is inert: every record is ignored.
  explicit TraceRecorder(const std::string& path);
  ~TraceRecorder();
  TraceRecorder(const TraceRecorder&) = delete;
  TraceRecorder& operator=(const TraceRecorder&) = delete;

  // A recorder writing "trace-<date>.jsonl" inside `directory` (the date in UTC without fraction,
  // ":" written as "-", e.g. trace-2025-03-01T12-00-05Z.jsonl); none when the path is absent or
  // empty. A directory that doesn't exist gives an inert recorder and no file.
  static std::shared_ptr<TraceRecorder> make(const std::optional<std::string>& directory,
                                             Date now = std::chrono::system_clock::now());

  // Appends the event as one whole line, or nothing: an event that can't be encoded is dropped,
  // and a line that couldn't be written completely is cut off again.
  void record(const TraceEvent& event);
  void close();

  bool isWriting() const;

 private:
  mutable std::mutex mutex_;
  int fd_ = -1;
  long long length_ = 0;  // bytes of complete lines written
};

}  // namespace pulsebay
