#include "viewmodels/panel_placement.hpp"

#include <optional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

namespace pulsebay::app {
namespace {

constexpr int width = 340;
constexpr int height = 557;

// One 1920 × 1080 monitor at the origin whose free area is `available`.
std::vector<PlacementScreen> oneScreen(PlacementRect available) { return {{{0, 0, 1920, 1080}, available}}; }

struct PlacementCase {
  const char* name;
  std::vector<PlacementScreen> screens;
  PlacementRect item;  // an empty rectangle is a point (a StatusNotifierItem's click)
  int height;
  std::optional<BarEdge> edge;  // none: no screen
  PlacementPoint origin;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class PanelPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PanelPlacementTest, OpensAwayFromTheBarInsideTheFreeArea) {
  const auto& c = GetParam();
  if (c.edge) {
    const auto screen = screenOf(c.item, c.screens);
    ASSERT_TRUE(screen.has_value());
    EXPECT_EQ(barEdge(c.item, *screen), *c.edge);
  }
  const PlacementPoint origin = panelOrigin(c.item, width, c.height, c.screens);
  EXPECT_EQ(origin, c.origin) << origin.x << "," << origin.y;
  if (const auto screen = screenOf(c.item, c.screens); screen && c.height <= screen->available.height) {
    // Inside the free area, and clear of the item.
    const PlacementRect area = screen->available;
    EXPECT_GE(origin.x, area.x);
    EXPECT_GE(origin.y, area.y);
    EXPECT_LE(origin.x + width, area.x + area.width);
    EXPECT_LE(origin.y + c.height, area.y + area.height);
    const bool overlaps = origin.x < c.item.x + c.item.width && c.item.x < origin.x + width &&
                          origin.y < c.item.y + c.item.height && c.item.y < origin.y + c.height;
    EXPECT_FALSE(overlaps && c.item.width > 0 && c.item.height > 0);
  }
}

const PlacementRect topBar{0, 30, 1920, 1050};
const PlacementRect bottomBar{0, 0, 1920, 1032};
const PlacementRect leftBar{48, 0, 1872, 1080};
const PlacementRect rightBar{0, 0, 1872, 1080};
const PlacementRect noBar{0, 0, 1920, 1080};

INSTANTIATE_TEST_SUITE_P(
    Cases, PanelPlacementTest,
    ::testing::Values(
        // A top bar: below the item, centred on it, kept on the screen at both ends.
        PlacementCase{"topBarPoint", oneScreen(topBar), {1000, 15, 0, 0}, 400, BarEdge::top, {830, 34}},
        PlacementCase{"topBarAtTheFreeAreaEdge", oneScreen(topBar), {1000, 30, 0, 0}, 400, BarEdge::top, {830, 34}},
        PlacementCase{"topBarRightEnd", oneScreen(topBar), {1910, 30, 0, 0}, 400, BarEdge::top, {1580, 34}},
        PlacementCase{"topBarLeftEnd", oneScreen(topBar), {5, 30, 0, 0}, 400, BarEdge::top, {0, 34}},
        PlacementCase{"tallerThanTheScreenKeepsItsTop", oneScreen(topBar), {1000, 40, 0, 0}, 2000, BarEdge::top,
                      {830, 30}},
        // A bottom bar at the left: above the bar, whatever the panel's height.
        PlacementCase{"bottomBarPoint", oneScreen(bottomBar), {40, 1056, 0, 0}, height, BarEdge::bottom,
                      {0, 1032 - panelGap - height}},
        PlacementCase{"bottomBarTallerPanel", oneScreen(bottomBar), {40, 1056, 0, 0}, 604, BarEdge::bottom,
                      {0, 1032 - panelGap - 604}},
        PlacementCase{"bottomBarItemRectangle", oneScreen(bottomBar), {28, 1040, 24, 32}, height, BarEdge::bottom,
                      {0, 1032 - panelGap - height}},
        // A bar that reserves nothing (or a near-edge point inside the free area): the nearest edge.
        PlacementCase{"bottomPointInsideTheFreeArea", oneScreen(noBar), {1000, 1075, 0, 0}, 400, BarEdge::bottom,
                      {830, 671}},
        // An XEmbed tray window at the bottom left that reserves no strip: above the icon, not over it.
        PlacementCase{"xembedIconAtTheBottom", oneScreen(noBar), {100, 1050, 22, 22}, height, BarEdge::bottom,
                      {0, 1050 - panelGap - height}},
        PlacementCase{"xembedIconInABottomBar", oneScreen(bottomBar), {100, 1045, 22, 22}, height, BarEdge::bottom,
                      {0, 1032 - panelGap - height}},
        // Side bars: beside the bar, level with the item, kept on the screen.
        PlacementCase{"leftBarPoint", oneScreen(leftBar), {24, 500, 0, 0}, height, BarEdge::left,
                      {48 + panelGap, 500 - height / 2}},
        PlacementCase{"leftBarNearTheTop", oneScreen(leftBar), {24, 20, 0, 0}, height, BarEdge::left,
                      {48 + panelGap, 0}},
        PlacementCase{"leftBarItemRectangle", oneScreen(leftBar), {12, 1040, 24, 24}, height, BarEdge::left,
                      {48 + panelGap, 1080 - height}},
        PlacementCase{"rightBarNearTheBottom", oneScreen(rightBar), {1896, 1060, 0, 0}, height, BarEdge::right,
                      {1872 - panelGap - width, 1080 - height}},
        // Bars on two edges meeting in a corner: the one the item lies deeper in.
        PlacementCase{"bottomAndLeftBars", oneScreen({48, 0, 1872, 1032}), {200, 1056, 0, 0}, height,
                      BarEdge::bottom, {48, 1032 - panelGap - height}},
        // Several monitors: the free area of the one that holds the item.
        PlacementCase{"secondMonitorBottomBar",
                      {{{0, 0, 1920, 1080}, noBar}, {{1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}}},
                      {4400, 1420, 0, 0}, height, BarEdge::bottom, {1920 + 2560 - width, 1400 - panelGap - height}},
        PlacementCase{"firstMonitorOfTwoTopBar",
                      {{{0, 0, 1920, 1080}, topBar}, {{1920, 0, 2560, 1440}, {1920, 0, 2560, 1440}}},
                      {1900, 10, 0, 0}, 400, BarEdge::top, {1920 - width, 34}},
        PlacementCase{"monitorBelowWithATopBar",
                      {{{0, 0, 1920, 1080}, noBar}, {{0, 1080, 1920, 1080}, {0, 1110, 1920, 1050}}},
                      {960, 1095, 0, 0}, 400, BarEdge::top, {790, 1114}},
        PlacementCase{"monitorLeftOfTheOriginRightBar",
                      {{{-1280, 0, 1280, 1024}, {-1280, 0, 1240, 1024}}, {{0, 0, 1920, 1080}, noBar}},
                      {-20, 300, 0, 0}, height, BarEdge::right, {-40 - panelGap - width, 300 - height / 2}},
        // A point between monitors of different heights: the nearest monitor.
        PlacementCase{"pointOutsideEveryMonitor",
                      {{{0, 0, 1920, 1200}, {0, 0, 1920, 1160}}, {{1920, 0, 1920, 1080}, {1920, 0, 1920, 1040}}},
                      {2000, 1150, 0, 0}, height, BarEdge::bottom, {1920, 1040 - panelGap - height}},
        // A screen that reports no free area: its whole area.
        PlacementCase{"noFreeAreaReported", {{{0, 0, 1920, 1080}, {0, 0, 0, 0}}}, {1000, 1079, 0, 0}, 400,
                      BarEdge::bottom, {830, 1079 - panelGap - 400}},
        PlacementCase{"noScreens", {}, {500, 20, 0, 0}, 400, std::nullopt, {500, 20}}),
    [](const auto& info) { return std::string(info.param.name); });

// The open panel changed its height; `kept` keeps the control acted on where it was.
struct KeepingCase {
  const char* name;
  std::vector<PlacementScreen> screens;
  PlacementRect item;
  int height;
  PlacementPoint kept;
  PlacementPoint origin;
};

void PrintTo(const KeepingCase& c, std::ostream* os) { *os << c.name; }

class PanelKeepingTest : public ::testing::TestWithParam<KeepingCase> {};

TEST_P(PanelKeepingTest, KeepsTheControlActedOnWhereTheScreenAndTheBarAllow) {
  const auto& c = GetParam();
  const PlacementPoint origin = panelOriginKeeping(c.item, width, c.height, c.kept, c.screens);
  EXPECT_EQ(origin, c.origin) << origin.x << "," << origin.y;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PanelKeepingTest,
    ::testing::Values(
        // A top bar: the panel may hang lower than usual (grown above the control, or a message
        // gone below it), never into the bar, never past the screen's bottom.
        KeepingCase{"topBarUnchanged", oneScreen(topBar), {1000, 15, 0, 0}, 400, {830, 34}, {830, 34}},
        KeepingCase{"topBarLower", oneScreen(topBar), {1000, 15, 0, 0}, 400, {830, 90}, {830, 90}},
        KeepingCase{"topBarWouldCoverTheGap", oneScreen(topBar), {1000, 15, 0, 0}, 400, {830, 20}, {830, 34}},
        KeepingCase{"topBarWouldLeaveTheScreen", oneScreen(topBar), {1000, 15, 0, 0}, 400, {830, 700}, {830, 34}},
        // A bottom bar: the panel may stand higher than usual (a line gone below the control leaves a
        // gap over the bar, which a later line fills), never over the bar.
        KeepingCase{"bottomBarHigher", oneScreen(bottomBar), {40, 1056, 0, 0}, height, {0, 400},
                    {0, 400}},
        KeepingCase{"bottomBarGrownBackToTheBar", oneScreen(bottomBar), {40, 1056, 0, 0}, height,
                    {0, 1032 - panelGap - height}, {0, 1032 - panelGap - height}},
        KeepingCase{"bottomBarWouldCoverTheBar", oneScreen(bottomBar), {40, 1056, 0, 0}, height,
                    {0, 1032 - panelGap - height + 19}, {0, 1032 - panelGap - height}},
        KeepingCase{"bottomBarWouldLeaveTheTop", oneScreen(bottomBar), {40, 1056, 0, 0}, height, {0, -5},
                    {0, 1032 - panelGap - height}},
        // Side bars: level moves are fine, nearer the bar is not.
        KeepingCase{"leftBarLevelMove", oneScreen(leftBar), {24, 500, 0, 0}, height, {48 + panelGap, 300},
                    {48 + panelGap, 300}},
        KeepingCase{"leftBarOverTheBar", oneScreen(leftBar), {24, 500, 0, 0}, height, {10, 300},
                    {48 + panelGap, 500 - height / 2}},
        KeepingCase{"noScreens", {}, {500, 20, 0, 0}, 400, {700, 90}, {500, 20}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PanelClickGuard, IgnoresTheItemClickThatClosedThePanel) {
  PanelClickGuard guard;
  const PanelClickGuard::Clock::time_point t{std::chrono::seconds(100)};
  EXPECT_TRUE(guard.accepts(t));
  guard.closedFromOutside(t);
  EXPECT_FALSE(guard.accepts(t + std::chrono::milliseconds(120)));
  EXPECT_FALSE(guard.accepts(t + PanelClickGuard::window));
  EXPECT_TRUE(guard.accepts(t + std::chrono::milliseconds(301)));
  EXPECT_TRUE(guard.accepts(t - std::chrono::seconds(1)));  // the clock went back
}

}  // namespace
}  // namespace pulsebay::app
