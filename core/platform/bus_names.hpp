#pragma once
// Whether a service holds its well-known name on a bus, asked without starting it.

#include <string>

namespace sdbus {
class IConnection;
}

namespace pulsebay::BusNames {

// True when `name` has an owner on the bus; false when it has none or the bus can't be asked.
bool hasOwner(sdbus::IConnection& connection, const std::string& name);

}  // namespace pulsebay::BusNames
