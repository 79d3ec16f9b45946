#include "viewmodels/panel_placement.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace pulsebay::app {

namespace {

struct Centre {
  std::int64_t x;
  std::int64_t y;
};

Centre centreOf(PlacementRect rect) {
  return {std::int64_t{rect.x} + rect.width / 2, std::int64_t{rect.y} + rect.height / 2};
}

std::int64_t right(PlacementRect rect) { return std::int64_t{rect.x} + rect.width; }
std::int64_t bottom(PlacementRect rect) { return std::int64_t{rect.y} + rect.height; }

bool holds(PlacementRect rect, Centre point) {
  return point.x >= rect.x && point.x < right(rect) && point.y >= rect.y && point.y < bottom(rect);
}

// Squared distance from the point to the nearest point of the rectangle.
std::int64_t distance2(PlacementRect rect, Centre point) {
  const std::int64_t dx = point.x < rect.x ? rect.x - point.x : std::max<std::int64_t>(0, point.x - (right(rect) - 1));
  const std::int64_t dy = point.y < rect.y ? rect.y - point.y : std::max<std::int64_t>(0, point.y - (bottom(rect) - 1));
  return dx * dx + dy * dy;
}

// The free area, or the whole screen when the window system reports no free area.
PlacementRect freeArea(const PlacementScreen& screen) {
  return screen.available.width > 0 && screen.available.height > 0 ? screen.available : screen.geometry;
}

// `value` moved into [low, high]; `low` wins when the range is empty (the window is too large).
std::int64_t fit(std::int64_t value, std::int64_t low, std::int64_t high) { return std::max(low, std::min(value, high)); }

}  // namespace

std::optional<PlacementScreen> screenOf(PlacementRect item, std::span<const PlacementScreen> screens) {
  const Centre centre = centreOf(item);
  const PlacementScreen* best = nullptr;
  std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
  for (const auto& screen : screens) {
    if (holds(screen.geometry, centre)) return screen;
    const std::int64_t distance = distance2(screen.geometry, centre);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = &screen;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

BarEdge barEdge(PlacementRect item, const PlacementScreen& screen) {
  const PlacementRect area = freeArea(screen);
  const Centre c = centreOf(item);
  // How far the centre lies beyond each side of the free area (in the bar's strip), or, inside it,
  // how far it is from each side (negated, so that the nearest side is the largest).
  const std::array<std::pair<BarEdge, std::int64_t>, 4> beyond{{
      {BarEdge::top, std::int64_t{area.y} - c.y},
      {BarEdge::bottom, c.y - (bottom(area) - 1)},
      {BarEdge::left, std::int64_t{area.x} - c.x},
      {BarEdge::right, c.x - (right(area) - 1)},
  }};
  // The first of the largest wins: top, then bottom, then left, then right.
  return std::max_element(beyond.begin(), beyond.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; })
      ->first;
}

PlacementPoint panelOrigin(PlacementRect item, int width, int height, std::span<const PlacementScreen> screens) {
  const auto screen = screenOf(item, screens);
  if (!screen) return {item.x, item.y};
  const PlacementRect area = freeArea(*screen);
  const Centre c = centreOf(item);
  std::int64_t x = c.x - width / 2;
  std::int64_t y = c.y - height / 2;
  switch (barEdge(item, *screen)) {
    case BarEdge::top: y = std::max<std::int64_t>(bottom(item), area.y) + panelGap; break;
    case BarEdge::bottom: y = std::min(std::int64_t{item.y}, bottom(area)) - panelGap - height; break;
    case BarEdge::left: x = std::max<std::int64_t>(right(item), area.x) + panelGap; break;
    case BarEdge::right: x = std::min(std::int64_t{item.x}, right(area)) - panelGap - width; break;
  }
  x = fit(x, area.x, right(area) - width);
  y = fit(y, area.y, bottom(area) - height);
  return {static_cast<int>(x), static_cast<int>(y)};
}

PlacementPoint panelOriginKeeping(PlacementRect item, int width, int height, PlacementPoint kept,
                                  std::span<const PlacementScreen> screens) {
  const PlacementPoint usual = panelOrigin(item, width, height, screens);
  const auto screen = screenOf(item, screens);
  if (!screen) return usual;
  const PlacementRect area = freeArea(*screen);
  const std::int64_t x = kept.x;
  const std::int64_t y = kept.y;
  const bool inside = x >= area.x && y >= area.y && x + width <= right(area) && y + height <= bottom(area);
  bool clear = false;
  switch (barEdge(item, *screen)) {
    case BarEdge::top: clear = y >= usual.y; break;
    case BarEdge::bottom: clear = y <= usual.y; break;
    case BarEdge::left: clear = x >= usual.x; break;
    case BarEdge::right: clear = x <= usual.x; break;
  }
  return inside && clear ? kept : usual;
}

}  // namespace pulsebay::app
