#pragma once
// Where a detail window goes beside the panel: on the panel's leading (left) side, level with the
// row it belongs to, kept on the screen; on the right when there is no room on the left.

namespace pulsebay::app {

struct PlacementRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PlacementRect&) const = default;
};

struct PlacementPoint {
  int x = 0;
  int y = 0;
  bool operator==(const PlacementPoint&) const = default;
};

inline constexpr int popoverGap = 6;

// Top-left corner of a window of `width` × `height` for the row `row`, placed beside the window
// `panel` (both in screen coordinates) within the screen's available area `screen`.
PlacementPoint popoverOrigin(PlacementRect row, PlacementRect panel, int width, int height, PlacementRect screen);

}  // namespace pulsebay::app
