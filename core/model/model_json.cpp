/*
 * Converts samples and network keys to and from JSON. Each function fills a local value and moves
 * it into the target last, so a failure on the way leaves the target as it was. Absent optionals
 * are written as no key at all, and a missing or null key reads back as absent.
 */
#include "model/model_json.hpp"

#include "model/date_codec.hpp"

namespace pulsebay {

void to_json(nlohmann::json& out, const Sample& sample) {
  // Built aside and moved in at the end, so a non-finite latency leaves `out` untouched.
  auto object = nlohmann::json::object();
  // Enum values go through the overloads in the header, which write their raw names; without them
  // the library would store the underlying integers.
  object["hop"] = sample.hop;
  object["time"] = DateCodec::format(sample.time);
  if (sample.latencyMs) object["latencyMs"] = json::finite(*sample.latencyMs, "latencyMs");
  object["tag"] = sample.tag;
  if (sample.method) object["method"] = *sample.method;
  out = std::move(object);
}

void from_json(const nlohmann::json& in, Sample& sample) {
  json::requireObject(in, "sample");
  // Members are read in this order, so the first bad one decides which error is thrown.
  Sample result;
  result.hop = json::enumeration<HopID>(json::require(in, "hop"), "hop");
  result.time = json::date(json::require(in, "time"), "time");
  if (const auto* latency = json::optional(in, "latencyMs")) result.latencyMs = json::number(*latency, "latencyMs");
  result.tag = json::enumeration<SampleTag>(json::require(in, "tag"), "tag");
  if (const auto* method = json::optional(in, "method")) {
    result.method = json::enumeration<ProbeMethod>(*method, "method");
  }
  sample = std::move(result);
}

void to_json(nlohmann::json& out, const NetworkKey& key) {
  auto object = nlohmann::json::object();
  object["interface"] = key.interface;
  if (key.routerMAC) object["routerMAC"] = *key.routerMAC;
  if (key.vpn) object["vpn"] = *key.vpn;
  out = std::move(object);
}

void from_json(const nlohmann::json& in, NetworkKey& key) {
  json::requireObject(in, "network key");
  NetworkKey result;
  result.interface = json::string(json::require(in, "interface"), "interface");
  if (const auto* mac = json::optional(in, "routerMAC")) result.routerMAC = json::string(*mac, "routerMAC");
  if (const auto* vpn = json::optional(in, "vpn")) result.vpn = json::string(*vpn, "vpn");
  key = std::move(result);
}

}  // namespace pulsebay
