#pragma once
// Splitting a text at the first separator into at most two pieces, with empty pieces dropped: "a=b"
// gives "a" and "b", "a==b" gives "a" and "=b", while "=a=b" gives only "a=b" and "a=" only "a".

#include <optional>
#include <string_view>
#include <utility>

namespace pulsebay {

struct SplitPieces {
  std::string_view first;                  // empty only for an empty text or a lone separator
  std::optional<std::string_view> second;  // absent when there is no non-empty second piece
};

inline SplitPieces splitOnce(std::string_view text, char separator) {
  const auto at = text.find(separator);
  if (at == std::string_view::npos) return {text, std::nullopt};
  const std::string_view before = text.substr(0, at);
  const std::string_view after = text.substr(at + 1);
  if (before.empty()) return {after, std::nullopt};
  if (after.empty()) return {before, std::nullopt};
  return {before, after};
}

}  // namespace pulsebay
