#pragma once
// Notice of a D-Bus service's changes: its property-change signals and its name changing hands.

#include <functional>
#include <string>
#include <vector>

#include <sdbus-c++/TypeTraits.h>

namespace sdbus {
class IConnection;
}

namespace pulsebay::BusWatch {

// Calls `changed` (on the bus's thread) for each such signal, as long as the slots live.
[[nodiscard]] std::vector<sdbus::Slot> service(sdbus::IConnection& connection, const std::string& name,
                                               const std::function<void()>& changed);

}  // namespace pulsebay::BusWatch
