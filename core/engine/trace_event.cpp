/*
 * Turns trace events into one-line JSON objects and back, and parses the dates in them. Encoding
 * puts an event's members into an object under its case name. decode() first tries a single pass
 * that reads each value where it stands; if that pass gives up, decode() starts again on the same
 * line, notes where the members are and then reads them from those places. Both ways use the same
 * readers for numbers, enumerations and dates, so a value is judged by one rule whichever way
 * reads it.
 */
#include "engine/trace_event.hpp"

#include <algorithm>
#include <array>

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "engine/json_cursor.hpp"
#include "model/date_codec.hpp"
#include "model/json_strict.hpp"
#include "model/model_json.hpp"

namespace pulsebay {

namespace {

using Json = nlohmann::json;

// The position of a name is the number of its case: toJson() picks names by index and decode()
// switches on the index it found. In both readings the last branch takes "probes" without testing
// for it, so a name added here needs a branch of its own in each.
constexpr std::array<std::string_view, 5> caseNames{"sample", "network", "gap", "link", "probes"};

// Joins several lambdas into one visitor. The using declaration brings every operator() into one
// overload set; without it a call would be ambiguous between the bases.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

Date TraceEvent::time() const {
  // A sample event has its time inside the sample. The plain lambda wins over the generic one for
  // that type, because a non-template is preferred when both match equally well.
  return std::visit(Overloaded{[](const SampleEvent& e) { return e.sample.time; },
                               [](const auto& e) { return e.time; }},
                    value_);
}

Json TraceEvent::toJson() const {
  Json inner = Json::object();
  // The visitor does two jobs: it fills the inner object and returns the name to file it under. A
  // gap becomes {"gap":{"time":"..."}}.
  const std::string_view name = std::visit(
      Overloaded{
          [&](const TraceEvent::SampleEvent& e) {
            inner["_0"] = e.sample;
            inner["key"] = e.key;
            return caseNames[0];
          },
          [&](const TraceEvent::NetworkEvent& e) {
            // Without a key the member is left out and not written as null; both readings take
            // either form as no key.
            if (e.key) inner["_0"] = *e.key;
            inner["time"] = DateCodec::format(e.time);
            return caseNames[1];
          },
          [&](const TraceEvent::GapEvent& e) {
            inner["time"] = DateCodec::format(e.time);
            return caseNames[2];
          },
          [&](const TraceEvent::LinkEvent& e) {
            inner["_0"] = e.reading;
            inner["time"] = DateCodec::format(e.time);
            return caseNames[3];
          },
          [&](const TraceEvent::ProbesEvent& e) {
            inner["_0"] = e.kinds;
            inner["time"] = DateCodec::format(e.time);
            return caseNames[4];
          },
      },
      value_);
  Json out = Json::object();
  out[std::string(name)] = std::move(inner);
  return out;
}

std::string TraceEvent::encode() const {
  // An indent of -1 keeps the event on one line, and text beyond ASCII is written as it is. The
  // strict handler throws on invalid UTF-8 instead of replacing it. No newline is added here.
  return toJson().dump(-1, ' ', false, Json::error_handler_t::strict);
}

namespace {

// Reading a line straight into the event. An object's members are first passed over (checking
// them) with the place of each known one noted, the last of a repeated name winning, and then
// read from those places: a value under an unknown name is never looked into.
constexpr std::size_t absent = std::string_view::npos;

// Returns the offset of each named value, in the order of `names` and not of the line. For
// {"gap":{"time":"..."}} and the case names, the third offset is 7, where the inner object opens,
// and the other four stay absent.
template <std::size_t N>
std::array<std::size_t, N> members(JsonCursor& cursor, std::string_view what,
                                   const std::array<std::string_view, N>& names) {
  std::array<std::size_t, N> at;
  at.fill(absent);
  cursor.object(what, [&](std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
      if (key == names[i]) {
        // A name given twice keeps its last value; the earlier one is dropped unread, so checked now.
        if (at[i] != absent) cursor.skipValueAt(at[i]);
        cursor.peek();
        // The place must be noted before passValue() moves the cursor beyond the value.
        at[i] = cursor.position();
        cursor.passValue();
        return;
      }
    }
    cursor.skipValue();
  });
  return at;
}

// Reads values at the offsets members() noted. Each read from an offset gets a new cursor, so the
// order of the reads is free of the order in the line. It holds only a view: the line's text must
// outlive the reader. The static readers take a cursor instead of an offset, which lets the quick
// reading below use them on its own running cursor.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : line_(line) {}

  JsonCursor at(std::size_t offset) const { return JsonCursor(line_, offset); }

  // A required member's cursor, or an error naming it.
  JsonCursor require(std::size_t offset, std::string_view key) const {
    if (offset == absent) throw DecodingError(fmt::format("missing key \"{}\"", key));
    return at(offset);
  }
  // Whether an optional member is there and not null.
  bool present(std::size_t offset) const {
    if (offset == absent) return false;
    // The null test is made on a cursor of its own, so the caller's later at() starts at the
    // value's beginning again.
    JsonCursor cursor = at(offset);
    return !cursor.null();
  }

  Date date(std::size_t offset, std::string_view key) const {
    JsonCursor cursor = require(offset, key);
    return dateAt(cursor, key);
  }
  static Date dateAt(JsonCursor& cursor, std::string_view key) {
    const std::string_view text = cursor.stringView(key);
    // The text is parsed a second time only after a failure, to tell a well-formed date out of
    // range from text that is no date: "2300-01-01T00:00:00.000Z" gives a DateRangeError,
    // "yesterday" a DecodingError.
    if (const auto date = TraceEvent::parseDate(text)) return *date;
    if (TraceEvent::isDateOutOfRange(text)) {
      throw DateRangeError(fmt::format("the date {} is outside the years a date can hold (1677-09-21 to 2262-04-11)", text));
    }
    throw DecodingError(std::string(text));
  }
  // The cursor is a forwarding reference here and in the readers below, so they accept both the
  // temporary from at() or require() and the quick reading's running cursor, which they move past
  // the value.
  template <class E, class Cursor>
  static E enumeration(Cursor&& cursor, std::string_view key) {
    const std::string_view text = cursor.stringView(key);
    if (auto item = fromRawValue<E>(text)) return *item;
    throw DecodingError(fmt::format("\"{}\": unknown value \"{}\"", key, text));
  }
  template <class Cursor>
  static double finite(Cursor&& cursor, std::string_view key) {
    const double value = cursor.number(key).value;
    if (!std::isfinite(value)) throw DecodingError(fmt::format("\"{}\": expected a finite number", key));
    return value;
  }
  template <class Cursor>
  static int smallInteger(Cursor&& cursor, std::string_view key) {
    const JsonCursor::Number n = cursor.number(key);
    std::int64_t value = 0;
    if (n.whole) {
      if (!n.negative && n.magnitude > std::uint64_t(std::numeric_limits<std::int64_t>::max())) outOfRange(key);
      value = n.negative ? std::int64_t(0 - n.magnitude) : std::int64_t(n.magnitude);
    } else if (std::isfinite(n.value) && n.value == std::trunc(n.value) && n.value >= -9.2e18 && n.value <= 9.2e18) {
      // The limits of 9.2e18 lie just inside what 64 bits can hold, about 9.22e18, so the cast is
      // defined. 36.5 differs from its truncated value and gets the error below.
      value = static_cast<std::int64_t>(n.value);  // a whole number written as 36.0
    } else {
      throw DecodingError(fmt::format("\"{}\": expected a whole number", key));
    }
    // A second limit, for the int returned: 3000000000 fits in 64 bits but not in a 32-bit int, so
    // it is refused.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) outOfRange(key);
    return int(value);
  }
  template <class Cursor>
  static std::uint64_t counter(Cursor&& cursor, std::string_view key) {
    const JsonCursor::Number n = cursor.number(key);
    // A count written as a plain integer keeps all 64 bits and never passes through a double,
    // which would round large values.
    if (n.whole && !n.negative) return n.magnitude;
    // 5.0 is accepted as 5. The limit of 1.8e19 stays below 2^64, about 1.845e19, since casting a
    // larger double would be undefined.
    if (!n.whole && std::isfinite(n.value) && n.value == std::trunc(n.value) && n.value >= 0 && n.value <= 1.8e19) {
      return static_cast<std::uint64_t>(n.value);
    }
    throw DecodingError(fmt::format("\"{}\": expected a whole number at least 0", key));
  }

  Sample sample(std::size_t offset) const {
    JsonCursor cursor = require(offset, "_0");
    static constexpr std::array<std::string_view, 5> names{"hop", "time", "latencyMs", "tag", "method"};
    // members() has gone through the whole object before any value is interpreted. The values are
    // then read in the fixed order below, so of several bad ones the first in this order is
    // reported.
    const auto m = members(cursor, "sample", names);
    Sample result;
    result.hop = enumeration<HopID>(require(m[0], "hop"), "hop");
    result.time = date(m[1], "time");
    if (present(m[2])) result.latencyMs = finite(at(m[2]), "latencyMs");
    result.tag = enumeration<SampleTag>(require(m[3], "tag"), "tag");
    if (present(m[4])) result.method = enumeration<ProbeMethod>(at(m[4]), "method");
    return result;
  }

  template <class Cursor>
  NetworkKey key(Cursor&& cursor) const {
    static constexpr std::array<std::string_view, 3> names{"interface", "routerMAC", "vpn"};
    const auto m = members(cursor, "network key", names);
    NetworkKey result;
    // Only the interface is required; a router address or VPN that is missing or null stays unset.
    result.interface = require(m[0], "interface").string("interface");
    if (present(m[1])) result.routerMAC = at(m[1]).string("routerMAC");
    if (present(m[2])) result.vpn = at(m[2]).string("vpn");
    return result;
  }

  template <class Cursor>
  LinkReading reading(Cursor&& cursor) const {
    static constexpr std::array<std::string_view, 7> names{"rssi",    "noise",   "txRateMbps", "bytesIn",
                                                           "bytesOut", "channel", "bssid"};
    // No member is required: an empty object gives a reading with nothing set.
    const auto m = members(cursor, "link reading", names);
    LinkReading result;
    if (present(m[0])) result.rssi = smallInteger(at(m[0]), "rssi");
    if (present(m[1])) result.noise = smallInteger(at(m[1]), "noise");
    if (present(m[2])) result.txRateMbps = finite(at(m[2]), "txRateMbps");
    if (present(m[3])) result.bytesIn = counter(at(m[3]), "bytesIn");
    if (present(m[4])) result.bytesOut = counter(at(m[4]), "bytesOut");
    if (present(m[5])) result.channel = smallInteger(at(m[5]), "channel");
    if (present(m[6])) result.bssid = at(m[6]).string("bssid");
    return result;
  }

  template <class Cursor>
  std::vector<std::string> kinds(Cursor&& cursor) const {
    std::vector<std::string> result;
    // Order and repeats are kept, and the strings are not checked against a list of known kinds.
    cursor.array("_0", [&] { result.push_back(cursor.string("_0")); });
    return result;
  }

 private:
  [[noreturn]] static void outOfRange(std::string_view key) {
    throw DecodingError(fmt::format("\"{}\": expected a whole number in range", key));
  }

  std::string_view line_;
};

// The quick reading of a line whose members each come once, as the engine writes them: every
// value is read where it stands. A repeated name, a missing one or any fault gives up, and the
// line is read the careful way above, which settles what it means or why it fails.
struct GiveUp {};

// Calls read(i) with the cursor standing at the value of names[i]. The callback must consume
// exactly that value, because the walk over the object goes on from where it leaves the cursor.
// Missing names are not noticed here; each caller checks for those it needs.
template <std::size_t N, class Read>
void inOrder(JsonCursor& cursor, std::string_view what, const std::array<std::string_view, N>& names, Read&& read) {
  std::array<bool, N> seen{};
  cursor.object(what, [&](std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
      if (key != names[i]) continue;
      if (seen[i]) throw GiveUp{};
      seen[i] = true;
      read(i);
      return;
    }
    cursor.skipValue();
  });
}

NetworkKey keyInOrder(JsonCursor& c) {
  static constexpr std::array<std::string_view, 3> names{"interface", "routerMAC", "vpn"};
  NetworkKey key;
  // A flag of its own, because an interface given as an empty string could not be told from a
  // missing one by looking at the key.
  bool interface = false;
  inOrder(c, "network key", names, [&](std::size_t i) {
    if (i == 0) {
      key.interface = c.string("interface");
      // For the two optional members, null() is asked first: a null leaves the field unset, and
      // otherwise the string is read from the same place.
      interface = true;
    } else if (!c.null()) {
      (i == 1 ? key.routerMAC : key.vpn) = c.string(names[i]);
    }
  });
  if (!interface) throw GiveUp{};
  return key;
}

Sample sampleInOrder(JsonCursor& c) {
  static constexpr std::array<std::string_view, 5> names{"hop", "time", "latencyMs", "tag", "method"};
  Sample sample;
  // Counts hop, time and tag. As inOrder() gives up on a repeated name, a total of 3 can only mean
  // that each of them came once.
  int required = 0;
  inOrder(c, "sample", names, [&](std::size_t i) {
    switch (i) {
      case 0: sample.hop = LineReader::enumeration<HopID>(c, "hop"); ++required; break;
      case 1: sample.time = LineReader::dateAt(c, "time"); ++required; break;
      case 2: if (!c.null()) sample.latencyMs = LineReader::finite(c, "latencyMs"); break;
      case 3: sample.tag = LineReader::enumeration<SampleTag>(c, "tag"); ++required; break;
      default: if (!c.null()) sample.method = LineReader::enumeration<ProbeMethod>(c, "method"); break;
    }
  });
  if (required != 3) throw GiveUp{};
  return sample;
}

LinkReading readingInOrder(JsonCursor& c) {
  static constexpr std::array<std::string_view, 7> names{"rssi", "noise", "txRateMbps", "bytesIn", "bytesOut", "channel", "bssid"};
  LinkReading reading;
  inOrder(c, "link reading", names, [&](std::size_t i) {
    // Handles null once for all seven members, leaving the field unset as a missing member would.
    if (c.null()) return;
    switch (i) {
      case 0: reading.rssi = LineReader::smallInteger(c, "rssi"); break;
      case 1: reading.noise = LineReader::smallInteger(c, "noise"); break;
      case 2: reading.txRateMbps = LineReader::finite(c, "txRateMbps"); break;
      case 3: reading.bytesIn = LineReader::counter(c, "bytesIn"); break;
      case 4: reading.bytesOut = LineReader::counter(c, "bytesOut"); break;
      case 5: reading.channel = LineReader::smallInteger(c, "channel"); break;
      default: reading.bssid = c.string("bssid"); break;
    }
  });
  return reading;
}

// Returns an event only when the whole line was read without trouble. An empty result is no
// verdict on the line, just a request for the careful reading, so no message is lost by dropping
// the error here.
std::optional<TraceEvent> decodeInOrder(std::string_view line) {
  try {
    JsonCursor c(line);
    std::optional<TraceEvent> event;
    static constexpr std::array<std::string_view, 2> payload{"_0", "key"};
    static constexpr std::array<std::string_view, 2> timed{"_0", "time"};
    c.object("trace event", [&](std::string_view key) {
      const auto found = std::find(caseNames.begin(), caseNames.end(), key);
      if (found == caseNames.end()) {
        c.skipValue();
        return;
      }
      // A second known case gives up even when it repeats the first. decode() then settles it: the
      // last of a repeated name counts, while two different names are an error.
      if (event) throw GiveUp{};
      const auto name = *found;
      std::optional<Date> time;
      if (name == "sample") {
        std::optional<Sample> sample;
        std::optional<NetworkKey> networkKey;
        inOrder(c, name, payload, [&](std::size_t i) {
          if (i == 0) sample = sampleInOrder(c);
          else networkKey = keyInOrder(c);
        });
        // Both parts are required, and a null key is not accepted here, unlike in a network event.
        if (!sample || !networkKey) throw GiveUp{};
        event = TraceEvent::sample(std::move(*sample), std::move(*networkKey));
      } else if (name == "gap") {
        inOrder(c, name, std::array<std::string_view, 1>{"time"}, [&](std::size_t) { time = LineReader::dateAt(c, "time"); });
        if (!time) throw GiveUp{};
        event = TraceEvent::gap(*time);
      } else if (name == "network") {
        std::optional<NetworkKey> networkKey;
        inOrder(c, name, timed, [&](std::size_t i) {
          if (i == 1) time = LineReader::dateAt(c, "time");
          else if (!c.null()) networkKey = keyInOrder(c);
        });
        if (!time) throw GiveUp{};
        event = TraceEvent::network(std::move(networkKey), *time);
      } else if (name == "link") {
        std::optional<LinkReading> reading;
        inOrder(c, name, timed, [&](std::size_t i) {
          if (i == 1) time = LineReader::dateAt(c, "time");
          else reading = readingInOrder(c);
        });
        if (!time || !reading) throw GiveUp{};
        event = TraceEvent::link(std::move(*reading), *time);
      } else {
        std::optional<std::vector<std::string>> kinds;
        inOrder(c, name, timed, [&](std::size_t i) {
          if (i == 1) {
            time = LineReader::dateAt(c, "time");
          } else {
            // Created before the array is read, so that an empty array counts as a list that is
            // there and not as a missing one.
            kinds.emplace();
            c.array("_0", [&] { kinds->push_back(c.string("_0")); });
          }
        });
        if (!time || !kinds) throw GiveUp{};
        event = TraceEvent::probes(std::move(*kinds), *time);
      }
    });
    // The end of the line is checked before the event is given out. A line with no known case also
    // gets this far and returns empty.
    c.end();
    return event;
  } catch (const GiveUp&) {
  } catch (const DecodingError&) {
  }
  return std::nullopt;
}

// Reads exactly `count` digits: "03" gives 3, while "+3" or a text that is too short fails. `out`
// may hold a partial number after a failure, so it counts only when the result is true.
bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

namespace {

// Tells two failures apart: malformed text only returns absent, while a well-formed date that
// can't be held also sets outOfRange. The flag is never cleared here, so callers start it at
// false. The shortest accepted form, such as 2025-03-01T12:00:05.2Z, has 22 characters, and that
// length check also covers the fixed positions tested with it.
std::optional<Date> readDate(std::string_view text, bool& outOfRange) {
  using namespace std::chrono;
  // 2025-03-01T12:00:05.250Z: date, "T", time, then a fraction of 1 to 9 digits and the zone.
  if (text.size() < 22 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.') {
    return std::nullopt;
  }
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!readDigits(text, 0, 4, y) || !readDigits(text, 5, 2, mo) || !readDigits(text, 8, 2, d) ||
      !readDigits(text, 11, 2, h) || !readDigits(text, 14, 2, mi) || !readDigits(text, 17, 2, s)) {
    return std::nullopt;
  }
  std::size_t at = 20;
  int milliseconds = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    // Digits after the third are checked and counted but cut off without rounding: .2509 gives
    // 250.
    if (at - 20 < 3) milliseconds = milliseconds * 10 + (text[at] - '0');
    ++at;
  }
  const std::size_t digits = at - 20;
  if (digits < 1 || digits > 9) return std::nullopt;
  // Scales a short fraction up to milliseconds: .2 was read as 2 and becomes 200.
  for (std::size_t i = digits; i < 3; ++i) milliseconds *= 10;

  // The zone: Z, or a sign and hours, with minutes after an optional colon.
  minutes offset{0};
  const std::string_view zone = text.substr(at);
  if (zone != "Z") {
    if (zone.empty() || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
    int zh = 0, zm = 0;
    if (!readDigits(zone, 1, 2, zh)) return std::nullopt;
    // The length selects the form: "+05:30" has 6 characters, "+0530" has 5 and "+05" has 3. Other
    // lengths are refused, which also keeps stray text after the zone from passing.
    if (zone.size() == 6 && zone[3] == ':') {
      if (!readDigits(zone, 4, 2, zm)) return std::nullopt;
    } else if (zone.size() == 5) {
      if (!readDigits(zone, 3, 2, zm)) return std::nullopt;
    } else if (zone.size() != 3) {
      return std::nullopt;
    }
    if (zh > 23 || zm > 59) return std::nullopt;
    offset = hours{zh} + minutes{zm};
    if (zone[0] == '-') offset = -offset;
  }

  const year_month_day day{year{y}, month{unsigned(mo)}, std::chrono::day{unsigned(d)}};
  // day.ok() refuses days the month doesn't have, such as February 30. A leap second written as 60
  // is refused too.
  if (!day.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  // Local time minus its offset is UTC: 12:00+02:00 becomes 10:00. The sum is counted in
  // milliseconds, which can hold every four-digit year; the change to the finer Duration must wait
  // until the range check has passed, or it could overflow. That check rounds the limits inward to
  // whole milliseconds.
  const auto stamp = sys_days{day} + hours{h} + minutes{mi} + seconds{s} + std::chrono::milliseconds{milliseconds} - offset;
  // A date is counted in nanoseconds: a time it can't hold (before 1677 or after 2262) is not read.
  if (stamp < ceil<std::chrono::milliseconds>(Date::min()) || stamp > floor<std::chrono::milliseconds>(Date::max())) {
    outOfRange = true;
    return std::nullopt;
  }
  return time_point_cast<Duration>(stamp);
}

}  // namespace

std::optional<Date> TraceEvent::parseDate(std::string_view text) {
  bool outOfRange = false;
  return readDate(text, outOfRange);
}

bool TraceEvent::isDateOutOfRange(std::string_view text) {
  bool outOfRange = false;
  // Parses only for the flag; valid and malformed texts both give false.
  readDate(text, outOfRange);
  return outOfRange;
}

TraceEvent TraceEvent::decode(std::string_view line) {
  // Takes off one line feed at most, so a line can be passed with or without its ending.
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (auto event = decodeInOrder(line)) return std::move(*event);
  JsonCursor cursor(line);
  if (cursor.peek() != '{') {
    // The value is gone through to its end before its type is refused, so a line with broken JSON
    // fails for that reason and not for the missing object.
    cursor.skipValue();
    cursor.end();
    throw DecodingError("trace event: expected an object");
  }
  const auto at = members(cursor, "trace event", caseNames);
  cursor.end();
  int found = -1;
  for (std::size_t i = 0; i < at.size(); ++i) {
    if (at[i] == absent) continue;
    // Unknown names are not counted, so a gap beside an unknown member is still read as a gap. A
    // repeated case has one offset and counts once.
    if (found >= 0) throw DecodingError("Invalid number of keys found, expected one.");
    found = int(i);
  }
  if (found < 0) throw DecodingError("Invalid number of keys found, expected one.");

  const LineReader reader(line);
  JsonCursor inner = reader.at(at[std::size_t(found)]);
  const std::string_view name = caseNames[std::size_t(found)];
  switch (found) {
    case 0: {
      static constexpr std::array<std::string_view, 2> names{"_0", "key"};
      const auto m = members(inner, name, names);
      // Read in a statement of its own, because C++ leaves the order of arguments in a call open.
      // The sample's fault is thus reported before the key's; the link and probes cases keep the
      // same order.
      Sample sample = reader.sample(m[0]);
      return TraceEvent::sample(std::move(sample), reader.key(reader.require(m[1], "key")));
    }
    case 1: {
      static constexpr std::array<std::string_view, 2> names{"_0", "time"};
      const auto m = members(inner, name, names);
      std::optional<NetworkKey> key;
      // The key may be missing or null, but the time is required.
      if (reader.present(m[0])) key = reader.key(reader.at(m[0]));
      return network(std::move(key), reader.date(m[1], "time"));
    }
    case 2: {
      static constexpr std::array<std::string_view, 1> names{"time"};
      return gap(reader.date(members(inner, name, names)[0], "time"));
    }
    case 3: {
      static constexpr std::array<std::string_view, 2> names{"_0", "time"};
      const auto m = members(inner, name, names);
      LinkReading reading = reader.reading(reader.require(m[0], "_0"));
      return link(std::move(reading), reader.date(m[1], "time"));
    }
    default: {
      static constexpr std::array<std::string_view, 2> names{"_0", "time"};
      const auto m = members(inner, name, names);
      auto kinds = reader.kinds(reader.require(m[0], "_0"));
      return probes(std::move(kinds), reader.date(m[1], "time"));
    }
  }
}
}  // namespace pulsebay
