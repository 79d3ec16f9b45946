#pragma once
// The likely cause of one round of trouble, as the episode labeller names it.

#include <string_view>

#include "model/raw_value.hpp"

namespace pulsebay {

enum class TroubleCause {
  wifiDropped,
  routerDown,
  routerSilent,
  internetDownPastRouter,
  dnsOnly,
  internetOnly,
  slowFromRouterOn,
  routerSlow,
  slowPastRouter,
  dnsSlow,
  internetSlow,
};

template <>
struct EnumNames<TroubleCause> {
  using C = TroubleCause;
  static constexpr std::array<std::pair<C, std::string_view>, 11> items{{
      {C::wifiDropped, "wifiDropped"},
      {C::routerDown, "routerDown"},
      {C::routerSilent, "routerSilent"},
      {C::internetDownPastRouter, "internetDownPastRouter"},
      {C::dnsOnly, "dnsOnly"},
      {C::internetOnly, "internetOnly"},
      {C::slowFromRouterOn, "slowFromRouterOn"},
      {C::routerSlow, "routerSlow"},
      {C::slowPastRouter, "slowPastRouter"},
      {C::dnsSlow, "dnsSlow"},
      {C::internetSlow, "internetSlow"},
  }};
};

// The cause as the report prints it.
std::string_view title(TroubleCause cause);

}  // namespace pulsebay
