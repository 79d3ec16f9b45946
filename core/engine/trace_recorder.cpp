#include "engine/trace_recorder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "model/date_codec.hpp"
#include "model/json_strict.hpp"

namespace pulsebay {

TraceRecorder::TraceRecorder(const std::string& path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  // A file that was there before keeps its mode through O_TRUNC.
  ::fchmod(fd_, 0600);
  open_ = true;
  writerRunning_ = true;
  try {
    writer_ = std::thread([this] { writeLoop(); });
  } catch (const std::system_error&) {
    ::close(fd_);
    fd_ = -1;
    open_ = false;
    writerRunning_ = false;
  }
}

TraceRecorder::~TraceRecorder() { close(); }

std::shared_ptr<TraceRecorder> TraceRecorder::make(const std::optional<std::string>& directory, Date now) {
  if (!directory || directory->empty()) return nullptr;
  std::string stamp = DateCodec::formatSeconds(now);
  std::replace(stamp.begin(), stamp.end(), ':', '-');
  std::string path = *directory;
  if (path.back() != '/') path += '/';
  path += "trace-" + stamp + ".jsonl";
  return std::make_shared<TraceRecorder>(path);
}

void TraceRecorder::record(const TraceEvent& event) {
  std::string line;
  try {
    line = event.encode();
    line.push_back('\n');
  } catch (const EncodingError&) {
    return;
  } catch (const nlohmann::json::exception&) {
    return;
  } catch (const std::bad_alloc&) {
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    if (!open_ || queuedBytes_ + line.size() > maxQueuedBytes) return;
    queuedBytes_ += line.size();
    queue_.push_back(std::move(line));
  }
  changed_.notify_all();
}

void TraceRecorder::flush() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return (queue_.empty() && !writing_) || !writerRunning_; });
}

void TraceRecorder::close() {
  {
    const std::lock_guard lock(mutex_);
    if (closing_) return;
    open_ = false;
    closing_ = true;
  }
  changed_.notify_all();
  // The writer writes what is queued before it ends.
  if (writer_.joinable()) writer_.join();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TraceRecorder::isWriting() const {
  const std::lock_guard lock(mutex_);
  return open_;
}

void TraceRecorder::writeLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
    if (queue_.empty()) break;  // closing, and everything is written
    std::vector<std::string> lines;
    lines.reserve(queue_.size());
    while (!queue_.empty()) {
      queuedBytes_ -= queue_.front().size();
      lines.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    writing_ = true;
    lock.unlock();
    for (const std::string& line : lines) writeLine(line);
    lock.lock();
    writing_ = false;
    changed_.notify_all();
  }
  writerRunning_ = false;
  changed_.notify_all();
}

void TraceRecorder::writeLine(const std::string& line) {
  if (fd_ < 0) return;
  // One write per line. A line that didn't go out whole is cut off again, so that the next line
  // starts where the last complete one ended.
  ssize_t written = -1;
  do {
    written = ::write(fd_, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written != static_cast<ssize_t>(line.size())) {
    if (written > 0 && (::ftruncate(fd_, length_) != 0 || ::lseek(fd_, length_, SEEK_SET) != length_)) {
      // The half line can't be taken back: write nothing more rather than glue lines together.
      ::close(fd_);
      fd_ = -1;
    }
    return;
  }
  length_ += written;
  ::fdatasync(fd_);
}

}  // namespace pulsebay
