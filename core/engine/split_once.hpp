#pragma once
// Splitting a text at the first separator, with empty pieces dropped: "=a=b" gives "a" and "b",
// "a=" gives only "a", "a==b" gives "a" and "=b".

#include <optional>
#include <string_view>
#include <utility>

namespace pulsebay {

struct SplitPieces {
  std::string_view first;                  // empty only when the text holds nothing but separators
  std::optional<std::string_view> second;  // absent when there is no non-empty second piece
};

inline SplitPieces splitOnce(std::string_view text, char separator) {
  const auto start = text.find_first_not_of(separator);
  if (start == std::string_view::npos) return {};
  text.remove_prefix(start);
  const auto at = text.find(separator);
  if (at == std::string_view::npos) return {text, std::nullopt};
  const std::string_view rest = text.substr(at + 1);
  if (rest.empty()) return {text.substr(0, at), std::nullopt};
  return {text.substr(0, at), rest};
}

}  // namespace pulsebay
