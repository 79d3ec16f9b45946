#pragma once
// Small texts about a hop's health shared by the hop row, the detail card and the link details.

#include <string>

#include "model/engine_snapshot.hpp"
#include "model/hop_health.hpp"
#include "model/hop_id.hpp"

namespace pulsebay::app {

// The snapshot's health of the hop, or the health of a hop without data.
HopHealth hopHealth(HopID hop, const EngineSnapshot& snapshot);

// The snapshot's chart samples of the hop, oldest first; empty when it has none.
const std::vector<Sample>& hopGraph(HopID hop, const EngineSnapshot& snapshot);

// "<1 ms" below one millisecond, else the whole number (halves away from zero) and " ms".
std::string latencyText(double ms);

// A value rounded to a whole number, halves away from zero; "—" for NaN and infinity.
std::string wholeNumberText(double value);

// A whole number of dBm: "−61 dBm" (with the minus sign, never a hyphen), "0 dBm", "5 dBm".
std::string dBmText(int dBm);

}  // namespace pulsebay::app
