#include "views/status_item.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/fake_engine.hpp"
#include "controllers/app_model.hpp"
#include "app/private_session_bus.hpp"
#include "views/panel_view.hpp"
#include "views/status_dots_image.hpp"
#include "views/status_notifier_item.hpp"
#include "views/status_palette.hpp"

namespace pulsebay::app {
namespace {

// The watcher of a desktop panel, as far as items go: it records who registered.
class FakeWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)

 public:
  explicit FakeWatcher(QDBusConnection bus) : bus_(std::move(bus)) {
    bus_.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
    bus_.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
  }
  bool hostRegistered() const { return true; }

  QStringList items;

  // A property of the registered item, read over the bus as a panel reads it.
  QVariant itemProperty(const QString& name) {
    auto call = QDBusMessage::createMethodCall(items.value(0), QStringLiteral("/StatusNotifierItem"),
                                               QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.kde.StatusNotifierItem") << name;
    const auto reply = bus_.call(call, QDBus::BlockWithGui, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().at(0).value<QDBusVariant>().variant();
  }
  void callItem(const QString& method, int x, int y) {
    auto call = QDBusMessage::createMethodCall(items.value(0), QStringLiteral("/StatusNotifierItem"),
                                               QStringLiteral("org.kde.StatusNotifierItem"), method);
    call << x << y;
    bus_.call(call, QDBus::BlockWithGui, 3000);
  }

 public Q_SLOTS:
  void RegisterStatusNotifierItem(const QString& service) { items << service; }

 private:
  QDBusConnection bus_;
};

SniPixmaps pixmapsOf(const QVariant& value) {
  SniPixmaps pixmaps;
  value.value<QDBusArgument>() >> pixmaps;
  return pixmaps;
}

QColor pixelOf(const SniPixmap& pixmap, int x, int y) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(pixmap.bytes.constData()) + (y * pixmap.width + x) * 4;
  return QColor(bytes[1], bytes[2], bytes[3], bytes[0]);
}

class StatusItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus_.ready()) GTEST_SKIP() << "dbus-daemon could not be started here";
    watcher_ = std::make_unique<FakeWatcher>(bus_.connect());
    item_ = std::make_unique<StatusItem>(bus_.connect());
  }
  void TearDown() override {
    item_.reset();
    watcher_.reset();
  }

  testing::PrivateSessionBus bus_;
  std::unique_ptr<FakeWatcher> watcher_;
  std::unique_ptr<StatusItem> item_;
};

TEST_F(StatusItemTest, RegistersWithTheWatcherAndOffersDotsLabelAndSentence) {
  item_->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return watcher_->items.size() == 1; }, 3000));
  EXPECT_EQ(watcher_->items[0], item_->notifierItem()->serviceName());
  EXPECT_FALSE(item_->usesFallback());

  MenuBarSummary summary;
  summary.dots = {HopStatus::healthy, HopStatus::degraded, HopStatus::down};
  summary.text = "DNS slow";
  HopHealth dns;
  dns.status = HopStatus::degraded;
  dns.reason = HealthReason::losingPackets;
  item_->apply(summary, {{HopID::dns, dns}});

  const auto pixmaps = pixmapsOf(watcher_->itemProperty(QStringLiteral("IconPixmap")));
  ASSERT_EQ(pixmaps.size(), 2);
  EXPECT_EQ(pixmaps[0].width, 27);
  EXPECT_EQ(pixmaps[0].height, 7);
  EXPECT_EQ(pixmaps[0].bytes.size(), 27 * 7 * 4);
  EXPECT_EQ(pixmaps[1].width, 54);
  EXPECT_EQ(pixmaps[1].height, 14);
  // The dots' centres, in network byte order (alpha first), and clear space between them.
  const QPalette palette = QGuiApplication::palette();
  EXPECT_EQ(pixelOf(pixmaps[0], 3, 3).rgb(), statusColor(HopStatus::healthy, palette).rgb());
  EXPECT_EQ(pixelOf(pixmaps[0], 13, 3).rgb(), statusColor(HopStatus::degraded, palette).rgb());
  EXPECT_EQ(pixelOf(pixmaps[0], 23, 3).rgb(), statusColor(HopStatus::down, palette).rgb());
  EXPECT_EQ(pixelOf(pixmaps[0], 3, 3).alpha(), 255);
  EXPECT_EQ(pixelOf(pixmaps[0], 8, 3).alpha(), 0);

  EXPECT_EQ(watcher_->itemProperty(QStringLiteral("XAyatanaLabel")).toString(), QStringLiteral("DNS slow"));
  EXPECT_EQ(watcher_->itemProperty(QStringLiteral("Title")).toString(),
            QStringLiteral("Pulsebay: Router healthy, DNS losing packets, Internet not responding"));
  EXPECT_EQ(watcher_->itemProperty(QStringLiteral("Id")).toString(), QStringLiteral("org.pulsebay.Pulsebay"));
  EXPECT_FALSE(watcher_->itemProperty(QStringLiteral("ItemIsMenu")).toBool());
}

TEST_F(StatusItemTest, BeforeTheFirstSnapshotThreeGreyDotsAndNoLabel) {
  item_->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return watcher_->items.size() == 1; }, 3000));
  const auto pixmaps = pixmapsOf(watcher_->itemProperty(QStringLiteral("IconPixmap")));
  ASSERT_FALSE(pixmaps.isEmpty());
  const QColor grey = statusColor(HopStatus::unknown, QGuiApplication::palette());
  for (int x : {3, 13, 23}) EXPECT_NEAR(pixelOf(pixmaps[0], x, 3).alpha(), grey.alpha(), 2) << x;
  EXPECT_EQ(watcher_->itemProperty(QStringLiteral("XAyatanaLabel")).toString(), QString());
  EXPECT_EQ(watcher_->itemProperty(QStringLiteral("Title")).toString(),
            QStringLiteral("Pulsebay: Router not checked yet, DNS not checked yet, Internet not checked yet"));
}

TEST_F(StatusItemTest, ActivateOpensThePanelAtTheClickKeptOnTheScreen) {
  AppModel model(AppModel::Parts{});
  PanelView panel(model, PanelView::Mode::trayPanel);
  QObject::connect(item_.get(), &StatusItem::activated, &panel, &PanelView::toggleAt);
  item_->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return watcher_->items.size() == 1; }, 3000));

  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // A click at the top right corner: the panel hangs below it, inside the screen.
  watcher_->callItem(QStringLiteral("Activate"), area.right() - 2, area.top() + 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.isOpen(); }, 3000));
  EXPECT_EQ(panel.x(), area.x() + area.width() - PanelView::panelWidth);
  EXPECT_EQ(panel.y(), area.top() + 2 + panelGap);
  EXPECT_TRUE(area.contains(panel.geometry()));

  watcher_->callItem(QStringLiteral("Activate"), area.right() - 2, area.top() + 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.isOpen(); }, 3000));
}

TEST(StatusItem, FallsBackToATrayIconWithoutAWatcher) {
  testing::PrivateSessionBus bus;
  if (!bus.ready()) GTEST_SKIP() << "dbus-daemon could not be started here";
  StatusItem item(bus.connect());
  item.show();
  EXPECT_TRUE(item.usesFallback());
}

TEST(StatusItem, DrawsTheDotsAgainWhenTheDesktopPaletteChanges) {
  const QPalette original = QGuiApplication::palette();
  StatusItem item(QDBusConnection(QStringLiteral("none")));
  const QByteArray light = item.notifierItem()->pixmaps().value(0).bytes;
  QPalette dark = original;
  dark.setColor(QPalette::Window, QColor(30, 30, 32));
  dark.setColor(QPalette::WindowText, QColor(235, 235, 240));
  QGuiApplication::setPalette(dark);
  QCoreApplication::processEvents();
  const SniPixmap redrawn = item.notifierItem()->pixmaps().value(0);
  QGuiApplication::setPalette(original);
  ASSERT_EQ(redrawn.bytes.size(), light.size());
  EXPECT_NE(redrawn.bytes, light);
  // A translucent grey: its channels come back within rounding of the premultiplied picture.
  const QColor centre = pixelOf(redrawn, 3, 3);
  const QColor expected = statusColor(HopStatus::unknown, dark);
  EXPECT_NEAR(centre.red(), expected.red(), 3);
  EXPECT_NEAR(centre.blue(), expected.blue(), 3);
  EXPECT_NEAR(centre.alpha(), expected.alpha(), 3);
}

TEST(StatusDotsImage, SizesAtBothScalesAndNoneForNoDots) {
  const QPalette palette = QGuiApplication::palette();
  const std::vector<HopStatus> three(3, HopStatus::healthy);
  EXPECT_EQ(dotsImage(three, 1, palette).size(), QSize(27, 7));
  EXPECT_EQ(dotsImage(three, 2, palette).size(), QSize(54, 14));
  EXPECT_TRUE(dotsImage({}, 1, palette).isNull());
  EXPECT_TRUE(sniPixmap(QImage()).bytes.isEmpty());
}

}  // namespace
}  // namespace pulsebay::app

#include "status_item_test.moc"
