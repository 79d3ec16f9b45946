#include "engine/trace_recorder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "model/date_codec.hpp"
#include "model/json_strict.hpp"

namespace pulsebay {

TraceRecorder::TraceRecorder(const std::string& path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
  } catch (const EncodingError&) {
    return;
  } catch (const nlohmann::json::exception&) {
    return;
  }
  line.push_back('\n');

  const std::lock_guard lock(mutex_);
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

void TraceRecorder::close() {
  const std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TraceRecorder::isWriting() const {
  const std::lock_guard lock(mutex_);
  return fd_ >= 0;
}

}  // namespace pulsebay
