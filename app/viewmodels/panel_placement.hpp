#pragma once
// Where the panel opens when the tray item is clicked, and which clicks open it.

#include <chrono>
#include <optional>

#include "viewmodels/popover_placement.hpp"

namespace pulsebay::app {

inline constexpr int panelGap = 4;

// Top-left corner of the panel (`width` × `height`) opened by a click at `anchor` (screen
// coordinates): centred on the click, below it when the click is in the upper half of the screen
// (a panel at the top), above it otherwise; always within the screen's available area `screen`.
PlacementPoint panelOrigin(PlacementPoint anchor, int width, int height, PlacementRect screen);

// A click on the item first takes the activation from the open panel, which closes it, and then
// arrives as a click: that click must not open the panel again.
class PanelClickGuard {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds window{300};

  // The panel closed because the application lost activation.
  void closedByDeactivation(Clock::time_point at) { closedAt_ = at; }
  // Whether a click on the item at `at` should toggle the panel.
  bool accepts(Clock::time_point at) const { return !closedAt_ || at - *closedAt_ > window || at < *closedAt_; }

 private:
  std::optional<Clock::time_point> closedAt_;
};

}  // namespace pulsebay::app
