#pragma once
// Where the panel opens when the tray item is clicked, and which clicks open it.

#include <chrono>
#include <optional>
#include <span>

#include "viewmodels/popover_placement.hpp"

namespace pulsebay::app {

inline constexpr int panelGap = 4;

// One monitor: its whole area and the part of it that bars and docks leave free (screen
// coordinates, as the window system reports them).
struct PlacementScreen {
  PlacementRect geometry;
  PlacementRect available;
  bool operator==(const PlacementScreen&) const = default;
};

// The screen edge the item's bar sits on.
enum class BarEdge { top, bottom, left, right };

// The screen that holds the centre of `item`, else the one nearest to it; none without screens.
std::optional<PlacementScreen> screenOf(PlacementRect item, std::span<const PlacementScreen> screens);

// The bar's edge for an item on `screen`: the side of the free area the item's centre lies beyond
// (a bar that reserves its strip), else the edge of the free area nearest to it (a bar that
// reserves nothing, a tray window).
BarEdge barEdge(PlacementRect item, const PlacementScreen& screen);

// Top-left corner of the panel (`width` × `height`) for the tray item `item` (its rectangle, or a
// point as an empty rectangle at the click): on the side of the item away from its bar, `panelGap`
// from the item and from the bar, centred on the item along the bar, and always inside the free
// area of the screen that holds the item. A panel larger than that area keeps its top-left corner
// in it. Without screens the item's own corner.
PlacementPoint panelOrigin(PlacementRect item, int width, int height, std::span<const PlacementScreen> screens);

// Top-left corner of the open panel, now `height` tall, that keeps the control the user acts on where
// it was: `kept` is the corner that does so (the old corner moved by how much that control moved
// inside the panel). It stands when the panel there lies inside the free area and no nearer the bar
// than `panelOrigin` would put it; otherwise the panel goes where `panelOrigin` puts it.
PlacementPoint panelOriginKeeping(PlacementRect item, int width, int height, PlacementPoint kept,
                                  std::span<const PlacementScreen> screens);

// A click on the item first closes the open panel (by taking the activation from it, or as a click
// outside it) and then arrives as a click on the item: that click must not open the panel again.
class PanelClickGuard {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds window{300};

  // The panel closed because of something outside it: lost activation or a click elsewhere.
  void closedFromOutside(Clock::time_point at) { closedAt_ = at; }
  // Whether a click on the item at `at` should toggle the panel.
  bool accepts(Clock::time_point at) const { return !closedAt_ || at - *closedAt_ > window || at < *closedAt_; }

 private:
  std::optional<Clock::time_point> closedAt_;
};

}  // namespace pulsebay::app
