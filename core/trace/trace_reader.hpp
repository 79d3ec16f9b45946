#pragma once
// Reads a trace file one line at a time, so that a trace of any length is read in little memory:
// a line ends at a line feed that does not follow a carriage return, blank lines give nothing, and
// an unfinished last line (the engine still writing it) is used only when it already decodes.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/trace_event.hpp"

namespace pulsebay {

class TraceReader {
 public:
  // The longest line read; a longer one is refused (no event the engine writes comes near it).
  static constexpr std::size_t maxLine = std::size_t(1) << 20;

  // Throws std::system_error, whose message names the file, when it can't be opened or is not a
  // regular file (a FIFO or a device would hold the reader or never end).
  explicit TraceReader(const std::filesystem::path& file);

  // The next event in file order, or absent at the end. Throws DecodingError for a line that does
  // not decode (or is longer than maxLine), DateRangeError for a date outside what a Date holds,
  // both naming the line ("line 7: ..."), and std::system_error when reading fails.
  std::optional<TraceEvent> next();

  // How many lines of the file hold text (an upper bound of its events), without decoding them.
  static std::uint64_t countLines(const std::filesystem::path& file);

 private:
  // Refills the buffer; false at the end of the file.
  bool fill();
  // Decodes the next line with text, counting it; an error names the line.
  TraceEvent decodeLine(std::string_view line);

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  std::string buffer_;
  std::size_t at_ = 0;    // start of the unread text in buffer_
  std::size_t scan_ = 0;  // where the search for the line's end goes on
  bool ended_ = false;
  std::uint64_t line_ = 1;  // the number of the line being read, counting every line feed
};

// The line `number` of a trace decoded; a DecodingError (or DateRangeError) it throws is thrown
// again, of the same type, with "line N: " before its message.
TraceEvent decodeTraceLine(std::string_view line, std::uint64_t number);

}  // namespace pulsebay
