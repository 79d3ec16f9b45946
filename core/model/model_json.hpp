#pragma once
// JSON forms of the model's records (trace files carry them). Writing a non-finite number throws
// EncodingError; reading is strict and throws DecodingError.

#include <nlohmann/json.hpp>

#include "model/check_results.hpp"
#include "model/hop_id.hpp"
#include "model/hop_status.hpp"
#include "model/json_strict.hpp"
#include "model/network_key.hpp"
#include "model/sample.hpp"

namespace pulsebay {

#define PULSEBAY_JSON_ENUM(E)                                                                \
  inline void to_json(nlohmann::json& out, E value) { out = std::string(rawValue(value)); } \
  inline void from_json(const nlohmann::json& in, E& value) { value = json::enumeration<E>(in, #E); }

PULSEBAY_JSON_ENUM(HopID)
PULSEBAY_JSON_ENUM(HopStatus)
PULSEBAY_JSON_ENUM(HealthReason)
PULSEBAY_JSON_ENUM(SampleTag)
PULSEBAY_JSON_ENUM(ProbeMethod)
PULSEBAY_JSON_ENUM(CaptiveResult)
PULSEBAY_JSON_ENUM(InterceptionResult)
PULSEBAY_JSON_ENUM(DNSRewriteResult)

#undef PULSEBAY_JSON_ENUM

void to_json(nlohmann::json& out, const Sample& sample);
void from_json(const nlohmann::json& in, Sample& sample);
void to_json(nlohmann::json& out, const NetworkKey& key);
void from_json(const nlohmann::json& in, NetworkKey& key);

}  // namespace pulsebay
