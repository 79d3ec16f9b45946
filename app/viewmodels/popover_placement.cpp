/*
 * Chooses a side of the panel first and clamps both coordinates afterwards, so a window that fits
 * on neither side still starts on the screen.
 */
#include "viewmodels/popover_placement.hpp"

#include <algorithm>

namespace pulsebay::app {

PlacementPoint popoverOrigin(PlacementRect row, PlacementRect panel, int width, int height, PlacementRect screen) {
  const int leftX = panel.x - popoverGap - width;
  const int rightX = panel.x + panel.width + popoverGap;
  int x = leftX;
  if (leftX < screen.x && rightX + width <= screen.x + screen.width) x = rightX;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow: a window 900 wide on a screen 800 wide at 0 gets x = 0.
  x = std::clamp(x, screen.x, std::max(screen.x, screen.x + screen.width - width));
  int y = row.y + row.height / 2 - height / 2;
  y = std::clamp(y, screen.y, std::max(screen.y, screen.y + screen.height - height));
  return {x, y};
}

}  // namespace pulsebay::app
