/*
 * Puts the question to the bus daemon, with the service's name as a mere argument, so the service
 * itself gets no message.
 */
#include "platform/bus_names.hpp"

#include <sdbus-c++/sdbus-c++.h>

namespace pulsebay::BusNames {

bool hasOwner(sdbus::IConnection& connection, const std::string& name) {
  try {
    auto bus = sdbus::createProxy(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    bool owned = false;
    bus->callMethod("NameHasOwner").onInterface("org.freedesktop.DBus").withArguments(name).storeResultsTo(owned);
    return owned;
  } catch (const sdbus::Error&) {
    return false;
  }
}

}  // namespace pulsebay::BusNames
