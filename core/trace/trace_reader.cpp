#include "trace/trace_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>
#include <system_error>

#include <fmt/format.h>

#include "model/json_strict.hpp"
#include "platform/bounded_file.hpp"

namespace pulsebay {

namespace {
constexpr std::size_t chunk = std::size_t(1) << 18;
}

namespace {

std::FILE* openTrace(const std::filesystem::path& file) {
  BoundedFile::Failure failure;
  const int fd = BoundedFile::openRegular(file, failure);
  if (fd < 0) throw std::system_error(failure.code, std::generic_category(), failure.sentence);
  std::FILE* stream = ::fdopen(fd, "rb");
  if (stream == nullptr) {
    const int error = errno;
    ::close(fd);
    throw std::system_error(error, std::generic_category(), "can't read the trace file " + file.string());
  }
  return stream;
}

}  // namespace

TraceReader::TraceReader(const std::filesystem::path& file) : file_(openTrace(file), &std::fclose) {}

std::uint64_t TraceReader::countLines(const std::filesystem::path& file) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(openTrace(file), &std::fclose);
  std::vector<char> buffer(chunk);
  std::uint64_t lines = 0;
  bool text = false;  // the line in progress holds something
  while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), stream.get())) {
    for (std::size_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') {
        text = true;
      } else if (text) {
        ++lines;
        text = false;
      }
    }
  }
  if (std::ferror(stream.get())) throw std::system_error(EIO, std::generic_category(), "can't read the trace file");
  return lines + (text ? 1 : 0);
}

TraceEvent decodeTraceLine(std::string_view line, std::uint64_t number) {
  try {
    return TraceEvent::decode(line);
  } catch (const DateRangeError& error) {
    throw DateRangeError(fmt::format("line {}: {}", number, error.what()));
  } catch (const DecodingError& error) {
    throw DecodingError(fmt::format("line {}: {}", number, error.what()));
  }
}

TraceEvent TraceReader::decodeLine(std::string_view line) {
  const std::uint64_t number = line_;
  // The line's own line feeds (after carriage returns) and the one that ends it.
  line_ += static_cast<std::uint64_t>(std::count(line.begin(), line.end(), '\n')) + 1;
  return decodeTraceLine(line, number);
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
        throw DecodingError(fmt::format("line {}: longer than {} bytes", line_, maxLine));
      }
      if (fill()) continue;
      // The end of the file: an unfinished last line counts only when it already decodes.
      const std::string_view rest = std::string_view(buffer_).substr(at_);
      at_ = scan_ = buffer_.size();
      if (rest.empty()) return std::nullopt;
      // Text ending in a line feed is finished, even where a carriage return kept it from ending a line.
      if (rest.back() == '\n') return decodeLine(rest);
      try {
        return decodeLine(rest);
      } catch (const DateRangeError&) {
        throw;
      } catch (const DecodingError&) {
        return std::nullopt;
      }
    }
    const std::string_view line = std::string_view(buffer_).substr(at_, end - at_);
    at_ = scan_ = end + 1;
    if (line.size() > maxLine) throw DecodingError(fmt::format("line {}: longer than {} bytes", line_, maxLine));
    if (!line.empty()) return decodeLine(line);
    ++line_;
  }
}

}  // namespace pulsebay
