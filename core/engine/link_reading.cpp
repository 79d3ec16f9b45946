/*
 * Gathers link values from a snapshot and an interface counter source, and converts them to and
 * from JSON. A value that can't be had stays absent rather than becoming zero, and that absence
 * carries through to the JSON, where its key is missing. Both conversions fill a local result
 * first, so an exception leaves the target as it was.
 */
#include "engine/link_reading.hpp"

#include <limits>

#include "model/json_strict.hpp"

namespace pulsebay {

namespace {

// The range is tested on the 64-bit value, before the cast could change it: 2147483648 is refused,
// 2147483647 passes.
int smallInteger(const nlohmann::json& value, std::string_view key) {
  const std::int64_t number = json::integer(value, key);
  if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
    throw DecodingError("\"" + std::string(key) + "\": expected a whole number in range");
  }
  return static_cast<int>(number);
}

}  // namespace

LinkReading LinkReading::of(const NetworkSnapshot& snapshot) {
  return of(snapshot, [](std::string_view name) { return InterfaceCounters::read(name); });
}

// The counters come through a function, so a caller can supply its own instead of reading the
// system's.
LinkReading LinkReading::of(const NetworkSnapshot& snapshot, const CounterSource& counters) {
  LinkReading reading;
  if (const WiFiInfo* info = snapshot.link.wifiInfo()) {
    reading.rssi = info->rssi;
    reading.noise = info->noise;
    reading.txRateMbps = info->txRateMbps;
    reading.channel = info->channel;
    reading.bssid = info->bssid;
  }
  const std::optional<std::string> interface = snapshot.linkDevice();
  // Without a link device, with an empty function or when the source has no answer, both byte
  // counts stay absent; the Wi-Fi values are kept.
  if (interface && counters) {
    if (const auto bytes = counters(*interface)) {
      reading.bytesIn = bytes->in;
      reading.bytesOut = bytes->out;
    }
  }
  return reading;
}

void to_json(nlohmann::json& out, const LinkReading& reading) {
  // Built aside and moved in at the end, so a non-finite rate leaves `out` untouched.
  nlohmann::json result = nlohmann::json::object();
  if (reading.rssi) result["rssi"] = *reading.rssi;
  if (reading.noise) result["noise"] = *reading.noise;
  if (reading.txRateMbps) result["txRateMbps"] = json::finite(*reading.txRateMbps, "txRateMbps");
  if (reading.bytesIn) result["bytesIn"] = *reading.bytesIn;
  if (reading.bytesOut) result["bytesOut"] = *reading.bytesOut;
  if (reading.channel) result["channel"] = *reading.channel;
  if (reading.bssid) result["bssid"] = *reading.bssid;
  out = std::move(result);
}

void from_json(const nlohmann::json& in, LinkReading& reading) {
  json::requireObject(in, "link reading");
  LinkReading result;
  // A missing key and a null both skip the assignment, so the field keeps its absent default.
  if (const auto* v = json::optional(in, "rssi")) result.rssi = smallInteger(*v, "rssi");
  if (const auto* v = json::optional(in, "noise")) result.noise = smallInteger(*v, "noise");
  if (const auto* v = json::optional(in, "txRateMbps")) result.txRateMbps = json::number(*v, "txRateMbps");
  if (const auto* v = json::optional(in, "bytesIn")) result.bytesIn = json::unsignedInteger(*v, "bytesIn");
  if (const auto* v = json::optional(in, "bytesOut")) result.bytesOut = json::unsignedInteger(*v, "bytesOut");
  if (const auto* v = json::optional(in, "channel")) result.channel = smallInteger(*v, "channel");
  if (const auto* v = json::optional(in, "bssid")) result.bssid = json::string(*v, "bssid");
  reading = std::move(result);
}

}  // namespace pulsebay
