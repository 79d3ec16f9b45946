#include "trace/trace_reader.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "model/json_strict.hpp"

namespace pulsebay {

namespace {
constexpr std::size_t chunk = std::size_t(1) << 18;
}

TraceReader::TraceReader(const std::filesystem::path& file) : file_(std::fopen(file.c_str(), "rbe"), &std::fclose) {
  if (!file_) throw std::system_error(errno ? errno : ENOENT, std::generic_category(), "can't open the trace file");
}

bool TraceReader::fill() {
  if (ended_) return false;
  // Drop what was read, keep the line in progress.
  buffer_.erase(0, at_);
  scan_ -= at_;
  at_ = 0;
  const std::size_t old = buffer_.size();
  buffer_.resize(old + chunk);
  const std::size_t got = std::fread(buffer_.data() + old, 1, chunk, file_.get());
  buffer_.resize(old + got);
  if (got == 0) {
    if (std::ferror(file_.get())) throw std::system_error(EIO, std::generic_category(), "can't read the trace file");
    ended_ = true;
    return false;
  }
  return true;
}

std::optional<TraceEvent> TraceReader::next() {
  while (true) {
    // A line ends at a line feed not preceded by a carriage return (a CR LF pair is one character).
    std::size_t end = buffer_.find('\n', scan_);
    while (end != std::string::npos && end > at_ && buffer_[end - 1] == '\r') end = buffer_.find('\n', end + 1);
    if (end == std::string::npos) {
      scan_ = buffer_.size();
      if (buffer_.size() - at_ > maxLine) {
        throw DecodingError(fmt::format("a line is longer than {} bytes", maxLine));
      }
      if (fill()) continue;
      // The end of the file: an unfinished last line counts only when it already decodes.
      const std::string_view rest = std::string_view(buffer_).substr(at_);
      at_ = scan_ = buffer_.size();
      if (rest.empty()) return std::nullopt;
      // Text ending in a line feed is finished, even where a carriage return kept it from ending a line.
      if (rest.back() == '\n') return TraceEvent::decode(rest);
      try {
        return TraceEvent::decode(rest);
      } catch (const DecodingError&) {
        return std::nullopt;
      }
    }
    const std::string_view line = std::string_view(buffer_).substr(at_, end - at_);
    at_ = scan_ = end + 1;
    if (line.size() > maxLine) throw DecodingError(fmt::format("a line is longer than {} bytes", maxLine));
    if (!line.empty()) return TraceEvent::decode(line);
  }
}

}  // namespace pulsebay
