#pragma once
// The non-ASCII characters of the model's fixed texts, kept in one place.

#include <string_view>

namespace pulsebay::glyph {

inline constexpr std::string_view nonBreakingHyphen = "\u2011";
inline constexpr std::string_view middleDot = "\u00B7";
inline constexpr std::string_view separator = " \u00B7 ";  // space, middle dot, space
inline constexpr std::string_view ellipsis = "\u2026";
inline constexpr std::string_view minus = "\u2212";
inline constexpr std::string_view enDash = "\u2013";
inline constexpr std::string_view emDash = "\u2014";
inline constexpr std::string_view rightArrow = "\u2192";
inline constexpr std::string_view upArrow = "\u2191";
inline constexpr std::string_view downArrow = "\u2193";
inline constexpr std::string_view wiFi = "Wi\u2011Fi";

}  // namespace pulsebay::glyph
