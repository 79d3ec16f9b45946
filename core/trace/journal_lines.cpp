#include "trace/journal_lines.hpp"

#include <charconv>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "model/utf8_text.hpp"

namespace pulsebay::JournalLines {

namespace {

using Json = nlohmann::json;

// A journal field's text: a string, or an array of byte values for text that is not printable UTF-8.
std::optional<std::string> fieldText(const Json& entry, std::string_view key) {
  const auto it = entry.find(key);
  if (it == entry.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (!it->is_array()) return std::nullopt;
  std::string bytes;
  for (const Json& item : *it) {
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) return std::nullopt;
    bytes.push_back(static_cast<char>(item.get<std::uint64_t>()));
  }
  return utf8Lossy(bytes);
}

// __REALTIME_TIMESTAMP: microseconds since the epoch, as decimal text.
std::optional<Date> realtime(const Json& entry) {
  const auto text = fieldText(entry, "__REALTIME_TIMESTAMP");
  if (!text || text->empty()) return std::nullopt;
  std::int64_t micros = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), micros);
  if (error != std::errc() || end != text->data() + text->size() || micros < 0) return std::nullopt;
  // Dates are counted in nanoseconds; keep clear of the end of that range.
  if (micros > std::int64_t(9'000'000'000'000'000)) return std::nullopt;
  return Date(std::chrono::duration_cast<Duration>(std::chrono::microseconds(micros)));
}

}  // namespace

std::vector<std::string> fromJSON(std::string_view output, const TimeZone& zone) {
  std::vector<std::string> result;
  // One entry per line; only a line feed ends one (JSON escapes every other control character).
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    const std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    const Json entry = Json::parse(line, nullptr, false);
    if (entry.is_discarded() || !entry.is_object()) continue;
    const auto time = realtime(entry);
    const auto message = fieldText(entry, "MESSAGE");
    if (!time || !message) continue;
    std::string text = logTimestampText(*time, zone);
    text += ' ';
    // As the log shows an entry: "identifier[pid]: ", the command name standing in for a missing
    // identifier, and the pid the journal recorded before the one the sender wrote.
    std::optional<std::string> name = fieldText(entry, "SYSLOG_IDENTIFIER");
    if (!name || name->empty()) name = fieldText(entry, "_COMM");
    if (name && !name->empty()) {
      text += *name;
      std::optional<std::string> pid = fieldText(entry, "_PID");
      if (!pid || pid->empty()) pid = fieldText(entry, "SYSLOG_PID");
      if (pid && !pid->empty()) {
        text += '[';
        text += *pid;
        text += ']';
      }
      text += ": ";
    }
    text += *message;
    result.push_back(std::move(text));
  }
  return result;
}

}  // namespace pulsebay::JournalLines
