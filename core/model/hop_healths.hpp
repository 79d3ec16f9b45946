#pragma once

#include <map>

#include "model/hop_health.hpp"
#include "model/hop_id.hpp"

namespace pulsebay {

// The healths of one round, by hop; a hop missing from it has no health.
using HopHealths = std::map<HopID, HopHealth>;

}  // namespace pulsebay
