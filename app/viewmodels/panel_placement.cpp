#include "viewmodels/panel_placement.hpp"

#include <algorithm>

namespace pulsebay::app {

PlacementPoint panelOrigin(PlacementPoint anchor, int width, int height, PlacementRect screen) {
  int x = anchor.x - width / 2;
  const bool below = anchor.y < screen.y + screen.height / 2;
  int y = below ? anchor.y + panelGap : anchor.y - panelGap - height;
  // Keep it on the screen; a panel larger than the screen keeps its top-left corner visible.
  x = std::max(screen.x, std::min(x, screen.x + screen.width - width));
  y = std::max(screen.y, std::min(y, screen.y + screen.height - height));
  return {x, y};
}

}  // namespace pulsebay::app
