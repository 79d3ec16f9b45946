/*
 * Maps a cause to the fixed English phrase shown to a reader, through one stateless switch; the
 * views point at string literals, so callers may keep them.
 */
#include "trace/trouble_cause.hpp"

namespace pulsebay {

std::string_view title(TroubleCause cause) {
  using C = TroubleCause;
  // There is no default label, so compilers that warn about unhandled enumerators flag this switch
  // when a cause is added.
  switch (cause) {
    case C::wifiDropped: return "Wi\u2011Fi dropped or roamed";
    case C::routerDown: return "Router not answering (ping and TCP)";
    case C::routerSilent: return "Router silent to pings";
    case C::internetDownPastRouter: return "Internet down past the router (router answering, DNS and internet not)";
    case C::dnsOnly: return "DNS only (router and internet answering)";
    case C::internetOnly: return "Internet targets not answering (router and DNS answering)";
    case C::slowFromRouterOn: return "Slow from the router onward (Wi\u2011Fi or router)";
    case C::routerSlow: return "Router slow, the rest fine";
    case C::slowPastRouter: return "Slow past the router (router fine)";
    case C::dnsSlow: return "DNS slow";
    case C::internetSlow: return "Internet slow";
  }
  // Reached only by a value outside the enumerators listed above; gives an empty view.
  return {};
}

}  // namespace pulsebay
