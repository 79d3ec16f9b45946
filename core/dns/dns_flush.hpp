#pragma once

#include <optional>
#include <string>

#include "model/verdict.hpp"

namespace pulsebay::DNSFlush {

// The notice after a successful cache flush; it warns that a flush won't help when the verdict
// blames a slow or silent DNS server.
std::string message(const std::optional<Verdict>& verdict);

}  // namespace pulsebay::DNSFlush
