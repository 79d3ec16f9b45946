#include "engine/trace_event.hpp"

#include <array>

#include "model/date_codec.hpp"
#include "model/json_strict.hpp"
#include "model/model_json.hpp"

namespace pulsebay {

namespace {

using Json = nlohmann::json;

constexpr std::array<std::string_view, 5> caseNames{"sample", "network", "gap", "link", "probes"};

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::vector<std::string> stringList(const Json& value, std::string_view key) {
  if (!value.is_array()) throw DecodingError("\"" + std::string(key) + "\": expected an array");
  std::vector<std::string> result;
  result.reserve(value.size());
  for (const Json& item : value) result.push_back(json::string(item, key));
  return result;
}

}  // namespace

Date TraceEvent::time() const {
  return std::visit(Overloaded{[](const SampleEvent& e) { return e.sample.time; },
                               [](const auto& e) { return e.time; }},
                    value_);
}

Json TraceEvent::toJson() const {
  Json inner = Json::object();
  const std::string_view name = std::visit(
      Overloaded{
          [&](const TraceEvent::SampleEvent& e) {
            inner["_0"] = e.sample;
            inner["key"] = e.key;
            return caseNames[0];
          },
          [&](const TraceEvent::NetworkEvent& e) {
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

TraceEvent TraceEvent::fromJson(const Json& in) {
  json::requireObject(in, "trace event");
  std::string_view found;
  int count = 0;
  for (const std::string_view name : caseNames) {
    if (in.contains(name)) {
      found = name;
      ++count;
    }
  }
  if (count != 1) throw DecodingError("Invalid number of keys found, expected one.");

  const Json& inner = json::requireObject(in.at(std::string(found)), found);
  if (found == "sample") {
    return sample(json::require(inner, "_0").get<Sample>(), json::require(inner, "key").get<NetworkKey>());
  }
  if (found == "network") {
    std::optional<NetworkKey> key;
    if (const Json* value = json::optional(inner, "_0")) key = value->get<NetworkKey>();
    return network(std::move(key), json::date(json::require(inner, "time"), "time"));
  }
  if (found == "gap") return gap(json::date(json::require(inner, "time"), "time"));
  if (found == "link") {
    return link(json::require(inner, "_0").get<LinkReading>(), json::date(json::require(inner, "time"), "time"));
  }
  return probes(stringList(json::require(inner, "_0"), "_0"), json::date(json::require(inner, "time"), "time"));
}

std::string TraceEvent::encode() const {
  return toJson().dump(-1, ' ', false, Json::error_handler_t::strict);
}

TraceEvent TraceEvent::decode(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  Json parsed;
  try {
    parsed = Json::parse(line);
  } catch (const Json::exception& error) {
    throw DecodingError(std::string("not a JSON line: ") + error.what());
  }
  try {
    return fromJson(parsed);
  } catch (const Json::exception& error) {
    // Type errors raised inside the library's own conversions (e.g. a string list element).
    throw DecodingError(error.what());
  }
}

}  // namespace pulsebay
