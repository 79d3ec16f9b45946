/*
 * These tests run the tray item against a private session bus, where a fake watcher takes the part
 * of the desktop panel. The usual path is to show the item, wait until the watcher has it, apply a
 * snapshot, then read the item's properties back over the bus and compare them with what went in.
 * Two tests drive the choice of host by switching a flag or starting a watcher later. The last
 * tests need no bus: they check the dots' pixels, geometry and colours directly.
 */
#include "views/status_item.hpp"


#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/private_session_bus.hpp"
#include "views/fake_watcher.hpp"
#include "views/section_style.hpp"
#include "views/status_dots_image.hpp"
#include "views/status_notifier_item.hpp"

namespace pulsebay::app {
namespace {

using testing::FakeWatcher;
using testing::eventWaitMs;

// The property must arrive as a QDBusArgument, which is how Qt delivers a D-Bus array or structure
// it has not decoded; the stream operator then unpacks it.
SniPixmaps pixmapsOf(const QVariant& value) {
  SniPixmaps pixmaps;
  value.value<QDBusArgument>() >> pixmaps;
  return pixmaps;
}

SniToolTip toolTipOf(const QVariant& value) {
  SniToolTip toolTip;
  value.value<QDBusArgument>() >> toolTip;
  return toolTip;
}

// The middle pixel and the box of dot `index` of three in a square of `side`.
QPoint middleOf(std::size_t index, int side) {
  // The position comes from trayDots, not from fixed numbers, so the sampled pixel follows a
  // change of layout. toPoint rounds to the nearest pixel.
  const DotBox box = trayDots(3, side).at(index);
  return QRectF(box.x, box.y, box.size, box.size).center().toPoint();
}
QRectF boxOf(std::size_t index, int side) {
  const DotBox box = trayDots(3, side).at(index);
  return {box.x, box.y, box.size, box.size};
}

QColor pixelOf(const SniPixmap& pixmap, int x, int y) {
  // Rows follow each other without padding, four bytes a pixel: in a picture 22 wide, pixel (3, 2)
  // starts at byte (2 * 22 + 3) * 4 = 188. Reading as unsigned char matters, since a plain char
  // may be signed and turn 255 into -1. The coordinates must lie inside the picture; nothing
  // checks them here.
  const auto* bytes = reinterpret_cast<const unsigned char*>(pixmap.bytes.constData()) + (y * pixmap.width + x) * 4;
  // The bytes hold alpha, red, green, blue, while QColor takes alpha last.
  return QColor(bytes[1], bytes[2], bytes[3], bytes[0]);
}

EngineSnapshot snapshotWith(MenuBarSummary summary, HopHealths hops, std::string headline) {
  EngineSnapshot snapshot;
  snapshot.network.link = LinkState::ethernet();
  snapshot.menuBar = std::move(summary);
  snapshot.hops = std::move(hops);
  snapshot.verdict.headline = std::move(headline);
  return snapshot;
}

// Gives each test its own bus, a started watcher and an item that is not yet shown, so a test
// decides when registration begins.
class StatusItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves both pointers null and the test body unrun. TearDown still runs, and
    // resetting a null pointer does nothing.
    if (!bus_.ready()) GTEST_SKIP() << "dbus-daemon could not be started here";
    watcher_ = std::make_unique<FakeWatcher>(bus_.connect());
    watcher_->start();
    // The function reports no tray, so the watcher is the one host these tests can get.
    item_ = std::make_unique<StatusItem>(bus_.connect(), [] { return false; });
  }
  void TearDown() override {
    // The item goes before the watcher it registered with, and both before the bus, which is a
    // member and outlives TearDown.
    item_.reset();
    watcher_.reset();
  }

  testing::PrivateSessionBus bus_;
  std::unique_ptr<FakeWatcher> watcher_;
  std::unique_ptr<StatusItem> item_;
};

TEST_F(StatusItemTest, RegistersWithTheWatcherAndOffersSquareDotsLabelTitleAndToolTip) {
  item_->show();
  // Registration crosses the bus, so items[0] may be read only after this wait succeeds.
  ASSERT_TRUE(watcher_->waitForItem());
  EXPECT_EQ(watcher_->items[0], item_->notifierItem()->serviceName());
  EXPECT_EQ(item_->host(), StatusItem::Host::notifierWatcher);
  EXPECT_FALSE(item_->usesFallback());

  MenuBarSummary summary;
  summary.dots = {HopStatus::healthy, HopStatus::degraded, HopStatus::down};
  summary.text = "40% lost";
  // Only DNS gets a hop entry. The tooltip's words for Router and Internet must therefore come
  // from the first and third dots, while "losing packets" comes from this reason.
  HopHealth dns;
  dns.status = HopStatus::degraded;
  dns.reason = HealthReason::losingPackets;
  item_->apply(snapshotWith(summary, {{HopID::dns, dns}}, "DNS is losing packets: 40% lost."));

  // Squares at every size hosts ask for, each the dots' picture of that size.
  const auto pixmaps = pixmapsOf(watcher_->itemProperty(QStringLiteral("IconPixmap")));
  ASSERT_EQ(static_cast<std::size_t>(pixmaps.size()), trayIconSides().size());
  for (qsizetype i = 0; i < pixmaps.size(); ++i) {
    const int side = trayIconSides()[static_cast<std::size_t>(i)];
    EXPECT_EQ(pixmaps[i].width, side);
    EXPECT_EQ(pixmaps[i].height, side);
    // Four bytes a pixel with no row padding: 22 * 22 * 4 = 1936 bytes at side 22.
    EXPECT_EQ(pixmaps[i].bytes.size(), side * side * 4);
  }
  // The dots' centres in network byte order (alpha first), at 22 px.
  const SniPixmap& small = pixmaps[1];
  // The dot middles below are worked out for side 22, so the second entry must have that size.
  ASSERT_EQ(small.width, 22);
  for (std::size_t i = 0; i < 3; ++i) {
    const QPoint centre = middleOf(i, 22);
    EXPECT_EQ(pixelOf(small, centre.x(), centre.y()).rgba(), trayDotColor(summary.dots[i]).rgba()) << i;
  }
  EXPECT_EQ(pixelOf(small, 0, 0).alpha(), 0);

  EXPECT_EQ(watcher_->itemProperty(QStringLiteral("XAyatanaLabel")).toString(), QStringLiteral("40% lost"));
  // The title names the program; what changes is in the tooltip, from the same snapshot.
  EXPECT_EQ(watcher_->itemProperty(QStringLiteral("Title")).toString(), QStringLiteral("Pulsebay"));
  const SniToolTip toolTip = toolTipOf(watcher_->itemProperty(QStringLiteral("ToolTip")));
  EXPECT_EQ(toolTip.title, QStringLiteral("DNS is losing packets: 40% lost."));
  EXPECT_EQ(toolTip.description, QStringLiteral("Pulsebay: Router healthy, DNS losing packets, Internet not responding"));
  EXPECT_EQ(watcher_->itemProperty(QStringLiteral("Id")).toString(), QStringLiteral("org.pulsebay.Pulsebay"));
  // When this is false, a host answers a click by activating the item and does not treat it as a
  // menu alone.
  EXPECT_FALSE(watcher_->itemProperty(QStringLiteral("ItemIsMenu")).toBool());
}

TEST_F(StatusItemTest, BeforeTheFirstSnapshotThreeGreyDotsNoLabelAndTheCheckingHeadline) {
  item_->show();
  ASSERT_TRUE(watcher_->waitForItem());
  const auto pixmaps = pixmapsOf(watcher_->itemProperty(QStringLiteral("IconPixmap")));
  ASSERT_FALSE(pixmaps.isEmpty());
  const QColor grey = trayDotColor(HopStatus::unknown);
  for (std::size_t i = 0; i < 3; ++i) {
    const QPoint centre = middleOf(i, pixmaps[0].width);
    EXPECT_EQ(pixelOf(pixmaps[0], centre.x(), centre.y()).rgba(), grey.rgba()) << i;
  }
  // No snapshot has been applied, so these are the item's starting values.
  EXPECT_EQ(watcher_->itemProperty(QStringLiteral("XAyatanaLabel")).toString(), QString());
  const SniToolTip toolTip = toolTipOf(watcher_->itemProperty(QStringLiteral("ToolTip")));
  EXPECT_EQ(toolTip.title, QStringLiteral("Checking your connection\u2026"));
  EXPECT_EQ(toolTip.description,
            QStringLiteral("Pulsebay: Router not checked yet, DNS not checked yet, Internet not checked yet"));
}

TEST_F(StatusItemTest, ASentenceWithMarkupIsEscapedInTheToolTipOnly) {
  item_->show();
  ASSERT_TRUE(watcher_->waitForItem());
  MenuBarSummary summary;
  summary.dots = {HopStatus::healthy, HopStatus::healthy, HopStatus::healthy};
  item_->apply(snapshotWith(summary, {}, "All good: <1 ms to the internet."));
  const SniToolTip toolTip = toolTipOf(watcher_->itemProperty(QStringLiteral("ToolTip")));
  EXPECT_EQ(toolTip.title, QStringLiteral("All good: <1 ms to the internet."));
  // The fallback tooltip is rich text, with a br tag between its two parts, so a bare "<1 ms"
  // could be read as the start of a tag. The title sent over the bus keeps the plain character.
  EXPECT_EQ(item_->fallbackToolTip(),
            QStringLiteral("All good: &lt;1 ms to the internet.<br>Pulsebay: Router healthy, DNS healthy, Internet healthy"));
}

TEST_F(StatusItemTest, AClickReportsThePointThePanelGives) {
  item_->show();
  ASSERT_TRUE(watcher_->waitForItem());
  // The spy must exist before the click, or an early signal would be missed.
  QSignalSpy activated(item_.get(), &StatusItem::activated);
  watcher_->clickItem(640, 12);
  ASSERT_TRUE(activated.wait(eventWaitMs));
  // A click carries only a point, so the rectangle has that position and no size.
  EXPECT_EQ(activated.at(0).at(0).toRect(), QRect(640, 12, 0, 0));
}

TEST(StatusItem, ChoosesItsHostAndFollowsAWatcherThatAppearsLater) {
  testing::PrivateSessionBus bus;
  if (!bus.ready()) GTEST_SKIP() << "dbus-daemon could not be started here";
  bool trayRuns = true;
  StatusItem item(bus.connect(), [&] { return trayRuns; });
  QSignalSpy hosts(&item, &StatusItem::hostChanged);
  item.show();
  // No watcher, an XEmbed tray: the plain tray icon.
  EXPECT_EQ(item.host(), StatusItem::Host::xembedTray);
  EXPECT_TRUE(item.usesFallback());

  // A panel with a watcher starts: the item registers there and the plain icon goes.
  FakeWatcher watcher(bus.connect());
  watcher.start();
  // Taking the tray is the first change and moving to the watcher the second. The count is checked
  // first because wait() wants a further signal and would time out if the second had already come.
  ASSERT_TRUE(hosts.count() >= 2 || hosts.wait(eventWaitMs));
  EXPECT_EQ(item.host(), StatusItem::Host::notifierWatcher);
  EXPECT_FALSE(item.usesFallback());
  EXPECT_TRUE(watcher.waitForItem());
}

TEST(StatusItem, WithNeitherAWatcherNorATrayThereIsNoHostUntilATrayStarts) {
  testing::PrivateSessionBus bus;
  if (!bus.ready()) GTEST_SKIP() << "dbus-daemon could not be started here";
  bool trayRuns = false;
  StatusItem item(bus.connect(), [&] { return trayRuns; });
  QSignalSpy hosts(&item, &StatusItem::hostChanged);
  item.show();
  EXPECT_EQ(item.host(), StatusItem::Host::none);
  EXPECT_FALSE(item.usesFallback());
  // The host was none before show() and still is, so no change is reported.
  EXPECT_EQ(hosts.count(), 0);

  // Flipping the flag notifies nobody; the item can learn of the tray only by calling the function
  // again.
  trayRuns = true;
  ASSERT_TRUE(hosts.wait(eventWaitMs));
  EXPECT_EQ(item.host(), StatusItem::Host::xembedTray);
}

// The picture as a panel of that colour shows it.
QImage over(const QColor& panel, const QImage& icon) {
  // This format has no alpha, so drawing blends the icon into the panel colour and the contrast is
  // measured on the colour actually seen.
  QImage composed(icon.size(), QImage::Format_RGB32);
  composed.fill(panel);
  QPainter painter(&composed);
  painter.drawImage(0, 0, icon);
  return composed;
}

// Every state on every panel colour, at every size: the dot's middle is 3:1 or more against the
// panel, the dot is as tall as it is wide (round, not squeezed), and the gaps show the panel.
TEST(TrayIcon, EveryStateReadsOnLightAndDarkPanelsAtEverySize) {
  const QColor panels[] = {Qt::black, Qt::white, QColor(0x1F, 0x1F, 0x1F), QColor(0x30, 0x30, 0x30),
                           QColor(0xF5, 0xF5, 0xF5)};
  const HopStatus states[] = {HopStatus::healthy, HopStatus::degraded, HopStatus::down, HopStatus::unknown};
  for (const int side : trayIconSides()) {
    for (const HopStatus state : states) {
      const std::vector<HopStatus> dots(3, state);
      const QImage icon = trayIconImage(dots, side);
      ASSERT_EQ(icon.size(), QSize(side, side));
      for (const QColor& panel : panels) {
        const QImage shown = over(panel, icon);
        for (std::size_t i = 0; i < 3; ++i) {
          const QColor middle = shown.pixelColor(middleOf(i, side));
          EXPECT_GE(sectionStyle::contrastRatio(middle, panel), 3.0)
              << "side " << side << " state " << static_cast<int>(state) << " panel " << panel.name().toStdString();
        }
      }
      // Painted extent of the first dot, read from the alpha channel: as high as wide.
      int left = side, right = -1, top = side, bottom = -1;
      // The scan stops at the second dot's left edge, so only the first dot is measured.
      const int split = static_cast<int>(boxOf(1, side).left());
      for (int y = 0; y < side; ++y) {
        for (int x = 0; x < split; ++x) {
          // Pixels less than about half opaque are left out, so the soft edge doesn't widen the
          // dot.
          if (qAlpha(icon.pixel(x, y)) < 128) continue;
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
      EXPECT_EQ(right - left, bottom - top) << "side " << side;
      // This also catches an empty picture, which the check above would pass: at side 22 the
      // starting values give -1 - 22 = -23 both ways, but -23 + 1 is below 22 / 4 = 5.
      EXPECT_GE(right - left + 1, side / 4) << "side " << side;
      // Between two dots, and above and below them, the panel shows through.
      const QRectF first = boxOf(0, side);
      const QRectF second = boxOf(1, side);
      const int gapX = static_cast<int>((first.right() + second.left()) / 2);
      EXPECT_EQ(qAlpha(icon.pixel(gapX, side / 2)), 0) << "side " << side;
      EXPECT_EQ(qAlpha(icon.pixel(side / 2, 0)), 0) << "side " << side;
    }
  }
}

TEST(TrayIcon, DotsAreCentredAndNoDotsMakeNoPicture) {
  for (const int side : trayIconSides()) {
    const QRectF first = boxOf(0, side);
    const QRectF last = boxOf(2, side);
    // The margin left of the first dot equals the margin right of the last.
    EXPECT_DOUBLE_EQ(first.left(), side - last.right()) << side;
    EXPECT_DOUBLE_EQ(first.top(), side - first.bottom()) << side;
  }
  EXPECT_TRUE(trayIconImage({}, 22).isNull());
  EXPECT_TRUE(sniPixmap(QImage()).bytes.isEmpty());
}

// The tray's colours do not follow the application's palette: the panel they sit on is not the
// application's, and a dark theme's light grey vanished on a light bar.
TEST(TrayIcon, TheApplicationPaletteLeavesThePicturesAlone) {
  // The palette belongs to the whole application, so it is saved here and put back before the
  // checks.
  const QPalette original = QGuiApplication::palette();
  // No connection of this name was opened, so the item works without a bus; its pictures are read
  // directly, without show().
  StatusItem item(QDBusConnection(QStringLiteral("none")), [] { return false; });
  const QByteArray before = item.notifierItem()->pixmaps().value(0).bytes;
  QPalette dark = original;
  dark.setColor(QPalette::Window, QColor(30, 30, 32));
  dark.setColor(QPalette::WindowText, QColor(235, 235, 240));
  QGuiApplication::setPalette(dark);
  const QByteArray after = item.notifierItem()->pixmaps().value(0).bytes;
  QGuiApplication::setPalette(original);
  EXPECT_EQ(before, after);
  // value(0) gives an empty entry when there are no pictures, and two empty ones would compare
  // equal.
  EXPECT_FALSE(before.isEmpty());
}

}  // namespace
}  // namespace pulsebay::app
