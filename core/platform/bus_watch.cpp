/*
 * Registers two match rules that share one handler. The handler ignores the message, so a caller
 * learns only that something changed and has to read the new state itself.
 */
#include "platform/bus_watch.hpp"

#include <sdbus-c++/sdbus-c++.h>

namespace pulsebay::BusWatch {

std::vector<sdbus::Slot> service(sdbus::IConnection& connection, const std::string& name,
                                 const std::function<void()>& changed) {
  std::vector<sdbus::Slot> slots;
  auto handler = [changed](sdbus::Message&) { changed(); };
  slots.push_back(connection.addMatch("type='signal',sender='" + name +
                                          "',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'",
                                      handler));
  // arg0 narrows the daemon's signal to this one name; it comes when the service appears as well
  // as when it goes.
  slots.push_back(connection.addMatch("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                                      "member='NameOwnerChanged',arg0='" + name + "'",
                                      handler));
  return slots;
}

}  // namespace pulsebay::BusWatch
