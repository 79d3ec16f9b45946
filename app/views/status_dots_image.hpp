#pragma once
// The tray item's picture: one filled circle per status, 7 px wide with 3 px between them, in the
// status colours of `palette` (so a theme change means drawing it again). `scale` 2 gives the
// picture for high-density panels, each dot 14 px.

#include <vector>

#include <QImage>
#include <QPalette>

#include "model/hop_status.hpp"

namespace pulsebay::app {

// ARGB32 premultiplied, transparent around the dots; a null image for no dots.
QImage dotsImage(const std::vector<HopStatus>& dots, int scale, const QPalette& palette);

}  // namespace pulsebay::app
