// The traffic section offscreen: states, rows kept by pid, the expanded row's connections, and a
// width that long names never widen.
#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "controllers/traffic_monitor.hpp"
#include "views/elided_label.hpp"
#include "views/traffic_app_row.hpp"
#include "views/keyboard_focus.hpp"
#include "views/traffic_view.hpp"

namespace pulsebay::app {
namespace {

// Feeds hand-built TrafficDisplay values into a TrafficView and reads the resulting widgets back;
// no monitor is started. Each apply() stands for one update, and changing the same display before
// applying it again shows what carries over from one update to the next. Rows are looked up by
// pid, with null meaning there is no such row. The default rate of 1500 down and 200 up is what
// the expected "1.5 KB/s" and "0.2 KB/s" come from.
TrafficRow row(std::int32_t pid, std::string name, Rate rate = {1500, 200}) {
  return TrafficRow{pid, std::move(name), QIcon(), rate};
}

TEST(TrafficView, StatesBeforeAndInsteadOfRows) {
  TrafficView view;
  view.show();
  TrafficDisplay display;
  view.apply(display);
  // A default display has measured nothing yet, so it reads as still measuring, not as an idle
  // network.
  EXPECT_EQ(view.stateLabel()->text(), QStringLiteral("Measuring\u2026"));
  EXPECT_FALSE(view.totalLabel()->isVisible());

  // Units step by 1000: 2.5e6 gives "2.5 MB/s" and 1000 gives "1 KB/s".
  display.total = Rate{2.5e6, 1000};
  display.measured = true;
  view.apply(display);
  EXPECT_EQ(view.stateLabel()->text(), QStringLiteral("Nothing is using the network."));
  EXPECT_EQ(view.totalLabel()->text(), QStringLiteral("\u2193 2.5 MB/s  \u2191 1 KB/s"));

  display.rows = {row(10, "Web Browser")};
  // Set together with a row on purpose: unavailable wins, and the row isn't built.
  display.unavailable = true;
  view.apply(display);
  EXPECT_EQ(view.stateLabel()->text(), QStringLiteral("Per-app traffic isn't available right now."));
  EXPECT_EQ(view.row(10), nullptr);
}

TEST(TrafficView, RowsAreKeptByPidAndAClickAsksToToggle) {
  TrafficView view;
  view.show();
  TrafficDisplay display;
  display.measured = true;
  display.rows = {row(10, "Web Browser"), row(20, "Mail")};
  view.apply(display);
  ASSERT_NE(view.row(10), nullptr);
  TrafficAppRow* kept = view.row(20);
  EXPECT_FALSE(view.stateLabel()->isVisible());
  EXPECT_EQ(view.row(10)->button()->accessibleName(), QStringLiteral("Web Browser"));
  EXPECT_EQ(view.row(10)->button()->accessibleDescription(), QStringLiteral("down 1.5 KB/s, up 0.2 KB/s. Show connections"));

  QSignalSpy toggled(&view, &TrafficView::toggleRequested);
  QTest::mouseClick(view.row(20)->button(), Qt::LeftButton);
  ASSERT_EQ(toggled.count(), 1);
  // The signal carries the pid, not the row's position, which would be 1 here.
  EXPECT_EQ(toggled[0][0].value<std::int32_t>(), 20);

  // Covers three cases in one update: pid 10 goes, 20 moves from second to first, and 30 is new.
  display.rows = {row(20, "Mail"), row(30, "Updates")};
  display.expanded = 20;
  view.apply(display);
  EXPECT_EQ(view.row(20), kept);  // the same widget, updated in place
  EXPECT_EQ(view.row(10), nullptr);
  EXPECT_TRUE(view.row(20)->expanded());
  EXPECT_TRUE(view.row(20)->button()->accessibleDescription().endsWith(QStringLiteral(". Hide connections")));
  EXPECT_EQ(view.row(20)->connectionTexts(), QStringList{QStringLiteral("No busy connections right now.")});

  // The connections carry no pid of their own; they belong to whichever row is expanded, so row 30
  // must stay empty.
  display.connections = {{ConnectionBytes{"tcp4", "192.0.2.10", 443, 0, 0}, Rate{1000, 0}}};
  view.apply(display);
  EXPECT_EQ(view.row(20)->connectionTexts(), QStringList{QStringLiteral("192.0.2.10 \u00B7 443")});
  EXPECT_TRUE(view.row(30)->connectionTexts().isEmpty());

  display.expanded = 99;  // a process no longer among the rows: no list anywhere
  view.apply(display);
  EXPECT_FALSE(view.row(20)->expanded());
  EXPECT_TRUE(view.row(20)->connectionTexts().isEmpty());
}

TEST(TrafficView, SecondaryTextFollowsADarkPalette) {
  TrafficView view;
  view.apply(TrafficDisplay{});
  const QColor light = view.stateLabel()->palette().color(QPalette::WindowText);
  QPalette dark = view.palette();
  dark.setColor(QPalette::Window, QColor(40, 40, 42));
  dark.setColor(QPalette::WindowText, QColor(235, 235, 240));
  // There is no second apply(), so the label has to pick up the new palette by itself.
  view.setPalette(dark);
  const QColor now = view.stateLabel()->palette().color(QPalette::WindowText);
  EXPECT_NE(now, light);
  // Lightness runs from 0 to 255, so above 128 means light text for the dark window.
  EXPECT_GT(now.lightness(), 128);
}

TEST(TrafficView, LongNamesAreCutInsteadOfWideningThePanel) {
  TrafficView view;
  view.setFixedWidth(340);
  TrafficDisplay display;
  display.measured = true;
  display.rows = {row(10, std::string(200, 'W'))};
  display.expanded = 10;
  display.connections = {{ConnectionBytes{"tcp6", std::string(120, 'h') + ".example", 443, 0, 0}, Rate{1, 1}}};
  view.apply(display);
  view.show();
  // Lets the event loop run so the layout and the cut names are settled before anything is
  // measured.
  QTest::qWait(10);
  // The section's margins, less the focus ring's room the row keeps along its edge.
  EXPECT_LE(view.row(10)->width(), 340 - 2 * (14 - focusRingRoom));
  EXPECT_TRUE(view.row(10)->nameLabel()->text().endsWith(QStringLiteral("\u2026")));
  // The fixed width would hold the panel at 340 anyway; the size hint shows whether the contents
  // ask for more.
  EXPECT_LE(view.sizeHint().width(), 340);
}

}  // namespace
}  // namespace pulsebay::app
