#pragma once
// String raw values of the model's enumerations: one table per enumeration, read both ways.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace pulsebay {

// Specialised next to each enumeration: `static constexpr std::array<std::pair<E, std::string_view>, N> items`.
template <class E>
struct EnumNames;

template <class E>
constexpr std::string_view rawValue(E value) {
  for (const auto& [item, name] : EnumNames<E>::items) {
    if (item == value) return name;
  }
  return {};
}

template <class E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
  for (const auto& [item, name] : EnumNames<E>::items) {
    if (name == text) return item;
  }
  return std::nullopt;
}

// Every case, in declaration order.
template <class E>
constexpr auto allCases() {
  std::array<E, EnumNames<E>::items.size()> cases{};
  for (std::size_t i = 0; i < cases.size(); ++i) cases[i] = EnumNames<E>::items[i].first;
  return cases;
}

}  // namespace pulsebay
