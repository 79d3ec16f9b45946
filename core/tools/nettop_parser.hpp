#pragma once
// Reads the comma-separated output of a nettop sample: per-process byte counts, and the connections
// of one process. Malformed output gives an unavailable reading or empty results, never an error.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pulsebay {

// One process row: the label's name before its last ".", the pid after it.
struct ProcessBytes {
  std::string name;
  std::int32_t pid = 0;
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;

  bool operator==(const ProcessBytes&) const = default;
};

// One connection row, by its remote endpoint (the host never "*").
struct ConnectionBytes {
  std::string proto;
  std::string remoteHost;
  std::int64_t remotePort = 0;
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;

  bool operator==(const ConnectionBytes&) const = default;
};

// The per-process sample: the processes, or unavailable (absent list).
struct NettopReading {
  std::optional<std::vector<ProcessBytes>> processes;

  static NettopReading unavailable() { return {}; }
  bool isUnavailable() const { return !processes.has_value(); }
  bool operator==(const NettopReading&) const = default;
};

namespace NettopParser {

inline constexpr std::string_view header = ",bytes_in,bytes_out,";

// One data line: a non-empty label and two whole unsigned decimal counts.
struct Row {
  std::string_view label;
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;
};

// Whether the first line with something besides blanks and tabs is the header.
bool hasHeader(std::string_view text);
// Unavailable for absent output, output without the header, or lines of which none is a process; the
// header alone is an empty list (nothing uses the network).
NettopReading parse(const std::optional<std::string>& text);
// The process rows, in line order (no header check).
std::vector<ProcessBytes> processRows(std::string_view text);
// The connection rows of each process, in line order (no header check: the caller checks first).
std::map<std::int32_t, std::vector<ConnectionBytes>> parseConnections(std::string_view text);

std::optional<Row> row(std::string_view line);
std::optional<ProcessBytes> process(const Row& row);
std::optional<ConnectionBytes> connection(const Row& row);

}  // namespace NettopParser

}  // namespace pulsebay
