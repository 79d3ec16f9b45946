/*
 * Recognises VPN services by their type strings; an absent subtype equals neither name, so plain
 * "PPP" isn't one.
 */
#include "dns/network_service_info.hpp"

namespace pulsebay {

bool NetworkServiceInfo::isVPN() const {
  if (interfaceType == "IPSec" || interfaceType == "VPN" || interfaceType == "L2TP" || interfaceType == "PPTP") {
    return true;
  }
  return interfaceType == "PPP" && (interfaceSubType == "L2TP" || interfaceSubType == "PPTP");
}

}  // namespace pulsebay
