#pragma once
// A whole number that is the whole of a text (no sign for unsigned types, nothing before or after).

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace pulsebay::nettop {

template <class Number>
std::optional<Number> wholeNumber(std::string_view text) {
  Number value{};
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

}  // namespace pulsebay::nettop
