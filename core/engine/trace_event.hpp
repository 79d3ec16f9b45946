#pragma once
// One event of a trace file, and the file's line format: one compact JSON object per line with
// sorted keys and exactly one key, the case name, holding the case's payload:
//   {"sample":{"_0":<sample>,"key":<network key>}}
//   {"network":{"_0":<network key, left out when absent>,"time":<date>}}
//   {"gap":{"time":<date>}}
//   {"link":{"_0":<link reading>,"time":<date>}}
//   {"probes":{"_0":[<probe kind>...],"time":<date>}}
// Dates are written as 2025-03-01T12:00:05.250Z (UTC, milliseconds; finer parts are cut); other
// zones and fraction widths are read too.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/link_reading.hpp"
#include "model/date.hpp"
#include "model/json_strict.hpp"
#include "model/network_key.hpp"
#include "model/sample.hpp"

namespace pulsebay {

// A date of a line that is well formed but outside the times a Date holds (1677-09-21 to
// 2262-04-11, integer nanoseconds since 1970).
struct DateRangeError : DecodingError {
  using DecodingError::DecodingError;
};

class TraceEvent {
 public:
  struct SampleEvent {
    Sample sample;
    NetworkKey key;
    bool operator==(const SampleEvent&) const = default;
  };
  struct NetworkEvent {
    std::optional<NetworkKey> key;
    Date time;
    bool operator==(const NetworkEvent&) const = default;
  };
  struct GapEvent {
    Date time;
    bool operator==(const GapEvent&) const = default;
  };
  struct LinkEvent {
    LinkReading reading;
    Date time;
    bool operator==(const LinkEvent&) const = default;
  };
  struct ProbesEvent {
    std::vector<std::string> kinds;  // e.g. "routerTCP": the router is also tried over TCP
    Date time;
    bool operator==(const ProbesEvent&) const = default;
  };
  using Value = std::variant<SampleEvent, NetworkEvent, GapEvent, LinkEvent, ProbesEvent>;

  static TraceEvent sample(Sample sample, NetworkKey key) { return TraceEvent(SampleEvent{std::move(sample), std::move(key)}); }
  static TraceEvent network(std::optional<NetworkKey> key, Date time) { return TraceEvent(NetworkEvent{std::move(key), time}); }
  static TraceEvent gap(Date time) { return TraceEvent(GapEvent{time}); }
  static TraceEvent link(LinkReading reading, Date time) { return TraceEvent(LinkEvent{std::move(reading), time}); }
  static TraceEvent probes(std::vector<std::string> kinds, Date time) {
    return TraceEvent(ProbesEvent{std::move(kinds), time});
  }

  const Value& value() const { return value_; }
  // The payload of a case, or null for another case.
  template <class Case>
  const Case* as() const { return std::get_if<Case>(&value_); }

  // The moment of the event: the sample's own time, or the time the event carries.
  Date time() const;

  // The JSON form of the event.
  nlohmann::json toJson() const;

  // The event as one line without its line feed. A number that is not finite throws EncodingError.
  std::string encode() const;
  // One line (a trailing line feed is allowed), read straight into the event. Throws DecodingError;
  // an object with no case key or more than one gives "Invalid number of keys found, expected
  // one."; a date that does not read gives the date text itself, and a well-formed date outside
  // what a Date holds throws DateRangeError saying so.
  static TraceEvent decode(std::string_view line);

  // A date of a trace line: ISO 8601 date and time with a fraction of 1 to 9 digits and a zone
  // designator (Z, +hh:mm, +hhmm or +hh, or the same with -), e.g. 2025-03-01T13:00:05.25+01:00.
  // Read to the millisecond (finer digits are cut, as when written). Absent when it does not read.
  static std::optional<Date> parseDate(std::string_view text);
  // True when `text` is a well-formed date that falls outside the years a Date holds.
  static bool isDateOutOfRange(std::string_view text);

  bool operator==(const TraceEvent&) const = default;

 private:
  template <class Case>
  explicit TraceEvent(Case payload) : value_(std::move(payload)) {}
  Value value_;
};

}  // namespace pulsebay

template <>
struct nlohmann::adl_serializer<pulsebay::TraceEvent> {
  static void to_json(nlohmann::json& out, const pulsebay::TraceEvent& event) { out = event.toJson(); }
};
