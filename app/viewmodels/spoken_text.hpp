#pragma once
// What a control says to a screen reader, in two parts. A screen reader reads a focused control again
// whenever its name changes, so the name holds only what changes in kind (a status, a network, a new
// problem) and the description, read on request, the figures that move with each reading.

#include <string>

namespace pulsebay::app {

struct SpokenText {
  std::string name;
  std::string description;

  bool operator==(const SpokenText&) const = default;
};

}  // namespace pulsebay::app
