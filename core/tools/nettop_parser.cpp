/*
 * Turns comma-separated sample text into byte counts per process and connection lists per pid.
 * row() splits a line, then process() or connection() interprets its label; a label containing the
 * connection mark belongs to a connection. A Row's label is a view into the input and must not
 * outlive it, whereas the results own their strings. Line order matters to parseConnections,
 * because a connection row carries no pid and is credited to the process row above it.
 */
#include "tools/nettop_parser.hpp"

#include <charconv>

#include "model/lines.hpp"
#include "model/plain_text.hpp"

namespace pulsebay::NettopParser {

namespace {

constexpr std::string_view connectionMark = "<->";

// A whole-token decimal number; signed types also take a leading "+" or "-".
template <class Number>
std::optional<Number> wholeNumber(std::string_view text) {
  if constexpr (std::is_signed_v<Number>) {
    // from_chars accepts "-" but not "+", so the plus is dropped here. "+-5" keeps its plus and is
    // therefore rejected.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  Number value{};
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Trailing characters such as in "12a" fail the stop test; a number too large for the type fails
  // with an error code.
  if (error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

}  // namespace

bool hasHeader(std::string_view text) {
  for (const auto line : lines(text)) {
    const auto content = trimmed(line);
    if (content.empty()) continue;
    // The first line with content decides; a header further down does not count.
    return content == header;
  }
  return false;
}

std::optional<Row> row(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const auto comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Empty fields are kept by the split, so "sshd.812,10,20," gives four, the last ignored. The
  // header's first field is empty, so it never becomes a row.
  if (fields.size() < 3 || fields[0].empty()) return std::nullopt;
  const auto bytesIn = wholeNumber<std::uint64_t>(fields[1]);
  const auto bytesOut = wholeNumber<std::uint64_t>(fields[2]);
  if (!bytesIn || !bytesOut) return std::nullopt;
  return Row{fields[0], *bytesIn, *bytesOut};
}

std::optional<ProcessBytes> process(const Row& row) {
  // The last dot is the divider because names may hold dots: "a.b.512" is "a.b" with pid 512.
  const auto dot = row.label.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const auto pid = wholeNumber<std::int32_t>(row.label.substr(dot + 1));
  if (!pid) return std::nullopt;
  // A name of nothing but invisible characters is shown as its process id.
  std::string name = plainText(row.label.substr(0, dot));
  if (name.empty()) name = std::to_string(*pid);
  return ProcessBytes{std::move(name), *pid, row.bytesIn, row.bytesOut};
}

std::optional<ConnectionBytes> connection(const Row& row) {
  const auto blank = row.label.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const auto proto = row.label.substr(0, blank);
  const auto mark = row.label.find(connectionMark);
  if (mark == std::string_view::npos) return std::nullopt;
  const auto remote = row.label.substr(mark + connectionMark.size());
  // A protocol ending in 6 has its port after a dot, as IPv6 addresses are themselves full of
  // colons. With "tcp4", "b:443" splits into "b" and 443.
  const char separator = !proto.empty() && proto.back() == '6' ? '.' : ':';
  const auto split = remote.rfind(separator);
  if (split == std::string_view::npos) return std::nullopt;
  const auto port = wholeNumber<std::int64_t>(remote.substr(split + 1));
  if (!port) return std::nullopt;
  std::string host = plainText(remote.substr(0, split));
  if (host.empty() || host == "*") return std::nullopt;
  return ConnectionBytes{plainText(proto), std::move(host), *port, row.bytesIn, row.bytesOut};
}

std::vector<ProcessBytes> processRows(std::string_view text) {
  std::vector<ProcessBytes> result;
  for (const auto line : lines(text)) {
    const auto parsed = row(line);
    // Connections must be skipped before process() sees them: "tcp6 a.1<->b.443" would otherwise
    // pass as a process with pid 443.
    if (!parsed || parsed->label.find(connectionMark) != std::string_view::npos) continue;
    if (auto item = process(*parsed)) result.push_back(std::move(*item));
  }
  return result;
}

NettopReading parse(const std::optional<std::string>& text) {
  if (!text || !hasHeader(*text)) return NettopReading::unavailable();
  auto processes = processRows(*text);
  if (!processes.empty()) return NettopReading{std::move(processes)};
  // A header alone is the tool finding nothing on the network: an empty list, not a failure. Lines
  // none of which is a process are output the tool can't have written.
  std::size_t contentLines = 0;
  for (const auto line : lines(*text)) {
    if (!trimmed(line).empty()) ++contentLines;
  }
  // hasHeader has already found the header, so a count of one means nothing else was printed.
  if (contentLines == 1) return NettopReading{std::vector<ProcessBytes>{}};
  return NettopReading::unavailable();
}

std::map<std::int32_t, std::vector<ConnectionBytes>> parseConnections(std::string_view text) {
  std::map<std::int32_t, std::vector<ConnectionBytes>> result;
  bool hasCurrent = false;  // the rows below belong to the process `current`
  std::int32_t current = 0;
  for (const auto line : lines(text)) {
    const auto parsed = row(line);
    if (!parsed) {
      // An unreadable line, blank or header included, ends the ownership, so connections after it
      // are dropped rather than credited to the wrong process.
      hasCurrent = false;
      continue;
    }
    if (parsed->label.find(connectionMark) != std::string_view::npos) {
      if (!hasCurrent) continue;
      // The map entry is created by the first valid connection, so a process without one is
      // absent. A malformed connection is skipped without ending the ownership.
      if (auto item = connection(*parsed)) result[current].push_back(std::move(*item));
      continue;
    }
    const auto owner = process(*parsed);
    hasCurrent = owner.has_value();
    if (owner) current = owner->pid;
  }
  return result;
}

}  // namespace pulsebay::NettopParser
