/*
 * Checks one JSON value at a time and hands back a C++ value, or throws. Callers pass an object
 * through `requireObject`, fetch a member with `require` or `optional`, then give it to a typed
 * reader along with its key, which serves only to name the member in the error. `finite` is the
 * counterpart for writing.
 */
#include "model/json_strict.hpp"

#include <cmath>

#include "model/date_codec.hpp"

namespace pulsebay::json {

namespace {

[[noreturn]] void fail(std::string_view key, std::string_view expected) {
  throw DecodingError("\"" + std::string(key) + "\": expected " + std::string(expected));
}

}  // namespace

const Json& requireObject(const Json& value, std::string_view what) {
  if (!value.is_object()) throw DecodingError(std::string(what) + ": expected an object");
  return value;
}

const Json& require(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end()) throw DecodingError("missing key \"" + std::string(key) + "\"");
  return *it;
}

// The pointer refers into `object`, so it lasts only as long as that member does.
const Json* optional(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string string(const Json& value, std::string_view key) {
  if (!value.is_string()) fail(key, "a string");
  return value.get<std::string>();
}

double number(const Json& value, std::string_view key) {
  if (!value.is_number()) fail(key, "a number");
  const double result = value.get<double>();
  if (!std::isfinite(result)) fail(key, "a finite number");
  return result;
}

std::int64_t integer(const Json& value, std::string_view key) {
  if (value.is_number_integer()) {
    // Without this test a value above INT64_MAX would wrap in the conversion: 9223372036854775808
    // would come back negative.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
      fail(key, "a whole number in range");
    }
    return value.get<std::int64_t>();
  }
  // The bounds stay just inside the 64-bit range (2^63 is about 9.223e18), because casting a
  // double that doesn't fit is undefined.
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // A float form of a whole number (1.0) is accepted; fractions and out-of-range values are not.
    if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18) {
      return static_cast<std::int64_t>(d);
    }
  }
  fail(key, "a whole number");
}

std::uint64_t unsignedInteger(const Json& value, std::string_view key) {
  // A negative integer such as -1 is stored as signed, so it matches neither branch and reaches
  // the error.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // As in `integer`, the upper bound of 1.8e19 keeps the cast below 2^64, about 1.845e19.
    if (std::isfinite(d) && d == std::trunc(d) && d >= 0 && d <= 1.8e19) return static_cast<std::uint64_t>(d);
  }
  fail(key, "a whole number at least 0");
}

bool boolean(const Json& value, std::string_view key) {
  if (!value.is_boolean()) fail(key, "true or false");
  return value.get<bool>();
}

Date date(const Json& value, std::string_view key) {
  const std::string text = string(value, key);
  if (auto parsed = DateCodec::parse(text)) return *parsed;
  throw DecodingError("\"" + std::string(key) + "\": invalid date \"" + text + "\"");
}

double finite(double value, std::string_view key) {
  if (!std::isfinite(value)) throw EncodingError("\"" + std::string(key) + "\": number is not finite");
  return value;
}

}  // namespace pulsebay::json
