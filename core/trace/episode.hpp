#pragma once
// An episode of trouble found in a trace: its phases of one cause each, with their evidence, the
// causes the data rules out and what it cannot tell.

#include <string>
#include <utility>
#include <vector>

#include "model/date.hpp"
#include "trace/trouble_cause.hpp"

namespace pulsebay {

struct LabelledPhase {
  Date start{};  // time of its first tick
  Date end{};    // time of its last tick
  TroubleCause cause = TroubleCause::wifiDropped;
  std::vector<std::string> evidence;
  int rounds = 0;  // ticks in the phase, calm ticks inside it included

  bool operator==(const LabelledPhase&) const = default;
};

struct Episode {
  Date start{};
  Date end{};
  std::vector<LabelledPhase> phases;
  std::vector<std::string> ruledOut;
  std::vector<std::string> notChecked;

  // Rounds per cause over the phases, most rounds first; equal rounds by the cause's raw value.
  std::vector<std::pair<TroubleCause, int>> causeTotals() const;

  bool operator==(const Episode&) const = default;
};

}  // namespace pulsebay
