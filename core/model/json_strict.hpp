#pragma once
// Strict reading of JSON from outside: wrong types, non-finite or out-of-range numbers and unknown
// raw values are errors; a missing or null optional key is absent.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/date.hpp"
#include "model/raw_value.hpp"

namespace pulsebay {

struct DecodingError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A value that JSON cannot carry (a number that is not finite).
struct EncodingError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace json {

using Json = nlohmann::json;

const Json& requireObject(const Json& value, std::string_view what);
// The value under `key`, or an error naming the key.
const Json& require(const Json& object, std::string_view key);
// The value under `key`, or null when it is missing or null.
const Json* optional(const Json& object, std::string_view key);

std::string string(const Json& value, std::string_view key);
double number(const Json& value, std::string_view key);  // finite
std::int64_t integer(const Json& value, std::string_view key);  // whole, no fraction, fits
std::uint64_t unsignedInteger(const Json& value, std::string_view key);
bool boolean(const Json& value, std::string_view key);
Date date(const Json& value, std::string_view key);

template <class E>
E enumeration(const Json& value, std::string_view key) {
  const std::string text = string(value, key);
  if (auto item = fromRawValue<E>(text)) return *item;
  throw DecodingError("\"" + std::string(key) + "\": unknown value \"" + text + "\"");
}

// A finite number for writing; otherwise EncodingError.
double finite(double value, std::string_view key);

}  // namespace json
}  // namespace pulsebay
