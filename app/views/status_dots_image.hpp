#pragma once
// The tray item's pictures: squares at the sizes hosts ask for, the dots side by side and centred
// (trayDots). The panel's colour is unknown (a light bar under a dark
// application theme, or the reverse), so the dots do not follow the palette: each colour lies in
// the middle of the lightness range, which reads at 3:1 or better on black, white and the usual
// greys between, and a dark ring gives each dot a crisp edge on light bars.

#include <vector>

#include <QImage>

#include "model/hop_status.hpp"

namespace pulsebay::app {

// The fill of a tray dot.
QColor trayDotColor(HopStatus status);

// The square sides offered to hosts: the usual icon sizes and their doubles for dense screens.
const std::vector<int>& trayIconSides();

// A `side` × `side` picture of the dots (ARGB32 premultiplied), transparent around them; a null
// image for no dots.
QImage trayIconImage(const std::vector<HopStatus>& dots, int side);

}  // namespace pulsebay::app
