/*
 * Drives a hop's row with synthetic pointer, mouse and key events and checks when its detail
 * opens, stays open and closes. The hover wait runs on `FakeClock`, handed to the row as a
 * `HoverDelay`, so a test steps through the rest without sleeping. The fixture's `apply` keeps a
 * snapshot and gives the row both that and the model made from it, at one fixed time. The last two
 * tests skip the row and check `HopDetailView` directly.
 */
#include "views/hop_row_view.hpp"

#include <QAccessible>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/hop_snapshots.hpp"
#include "viewmodels/panel_content_model.hpp"
#include "views/hop_chart.hpp"
#include "views/hop_detail_view.hpp"
#include "views/link_detail.hpp"
#include "views/sparkline.hpp"
#include "url_catcher.hpp"

namespace pulsebay::app {
namespace {

// A hover wait that runs on a clock the test moves.
class FakeClock {
 public:
  // Keeps no state of its own: the pending wait lives in the clock, so the test can still move
  // time after the row has taken the delay over.
  class Delay : public HoverDelay {
   public:
    explicit Delay(FakeClock& clock) : clock_(clock) {}
    // There is one slot: a second start replaces the pending callback and its due time.
    void start(std::chrono::milliseconds delay, std::function<void()> done) override {
      clock_.due_ = clock_.now_ + delay;
      clock_.done_ = std::move(done);
    }
    // Dropping the callback is what cancels; `due_` may stay stale because `advance` looks at
    // `done_` first.
    void stop() override { clock_.done_ = nullptr; }

   private:
    FakeClock& clock_;
  };

  std::unique_ptr<HoverDelay> delay() { return std::make_unique<Delay>(*this); }

  void advance(std::chrono::milliseconds step) {
    now_ += step;
    if (done_ && now_ >= due_) {
      // Taken out and cleared before the call, so a callback that starts a new wait doesn't have
      // it wiped afterwards. That new wait fires at the next `advance` at the earliest.
      auto done = std::move(done_);
      done_ = nullptr;
      done();
    }
  }

 private:
  std::chrono::milliseconds now_{0};
  std::chrono::milliseconds due_{0};
  std::function<void()> done_;
};

void enter(QWidget& widget) {
  // `sendEvent` delivers synchronously: the row has handled the event when this returns, without a
  // real pointer.
  QEnterEvent event(QPointF(5, 5), QPointF(5, 5), widget.mapToGlobal(QPointF(5, 5)));
  QCoreApplication::sendEvent(&widget, &event);
}

void leave(QWidget& widget) {
  QEvent event(QEvent::Leave);
  QCoreApplication::sendEvent(&widget, &event);
}

// `isVisible` also needs the row itself to be shown, which `SetUp` does.
bool detailShown(const HopRowView& row) { return row.detail() && row.detail()->isVisible(); }

class HopRowViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    snapshot = std::make_shared<const EngineSnapshot>(hop_fixtures::dnsSlow());
    row = std::make_unique<HopRowView>(HopID::dns, nullptr, clock.delay());
    row->resize(328, 44);
    apply(*snapshot);
    row->show();
  }

  void apply(const EngineSnapshot& next) {
    // `SetUp` passes `*snapshot` itself, so `next` may refer to the object this assignment
    // releases. The copy is made first; after this line only `*snapshot` may be read.
    snapshot = std::make_shared<const EngineSnapshot>(next);
    row->apply(HopRowModel::make(HopID::dns, *snapshot, dnsRowText(snapshot->network, std::nullopt),
                                 hop_fixtures::end()),
               snapshot, hop_fixtures::end());
  }

  // Declared before `row`, so destroyed after it: the row's delay holds a reference to this clock.
  FakeClock clock;
  std::shared_ptr<const EngineSnapshot> snapshot;
  std::unique_ptr<HopRowView> row;
};

TEST_F(HopRowViewTest, LeavingBeforeTheRestNeverOpens) {
  enter(*row);
  clock.advance(std::chrono::milliseconds(300));
  leave(*row);
  // Far past the moment the first wait was due (300 + 1000 = 1300 ms), so a wait that survived the
  // leave would open the detail here.
  clock.advance(std::chrono::milliseconds(1000));
  EXPECT_FALSE(detailShown(*row));
  EXPECT_FALSE(row->state().showDetail());

  // Coming back waits the whole rest again.
  enter(*row);
  // Entered again at 1300 ms, the row is due at 1650: still closed at 1649, open one millisecond
  // later.
  clock.advance(std::chrono::milliseconds(349));
  EXPECT_FALSE(detailShown(*row));
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(detailShown(*row));
}

TEST_F(HopRowViewTest, RestingOpensAndLeavingCloses) {
  enter(*row);
  clock.advance(std::chrono::milliseconds(350));
  ASSERT_TRUE(detailShown(*row));
  ASSERT_NE(row->detail()->chart(), nullptr);
  EXPECT_EQ(row->detail()->chart()->model().name, "DNS");
  leave(*row);
  EXPECT_FALSE(detailShown(*row));
}

TEST_F(HopRowViewTest, ClickPinsUntilTheNextClick) {
  enter(*row);
  clock.advance(std::chrono::milliseconds(400));
  // The hover has already opened the detail at 350 ms, so this click must pin it, not close it.
  QTest::mouseClick(row.get(), Qt::LeftButton);
  leave(*row);
  EXPECT_TRUE(detailShown(*row));
  EXPECT_TRUE(row->state().pinned());

  QTest::mouseClick(row.get(), Qt::LeftButton);
  EXPECT_FALSE(detailShown(*row));
  EXPECT_FALSE(row->state().pinned());
}

TEST_F(HopRowViewTest, PinnedDetailFollowsNewSnapshotsAndDismissUnpins) {
  QTest::mouseClick(row.get(), Qt::LeftButton);
  ASSERT_TRUE(detailShown(*row));
  HopDetailView* detail = row->detail();
  EXPECT_EQ(detail->chart()->model().figures[0].value, "86 ms");

  EngineSnapshot faster = hop_fixtures::allGood();
  faster.hops[HopID::dns].currentMs = 9;
  apply(faster);
  // The same detail widget is updated in place, which is what keeps the `detail` pointer usable
  // below.
  EXPECT_EQ(row->detail(), detail);
  EXPECT_TRUE(detailShown(*row));
  EXPECT_EQ(detail->chart()->model().figures[0].value, "9 ms");

  row->dismissDetail();
  EXPECT_FALSE(detailShown(*row));
  EXPECT_FALSE(row->state().pinned());
}

TEST_F(HopRowViewTest, AccessibleTextsAndDNSLine) {
  EXPECT_EQ(row->accessibleName().toStdString(), "DNS, slow, Router's DNS \u00B7 192.168.1.1");
  EXPECT_EQ(row->accessibleDescription(), QStringLiteral("86 milliseconds. Shows the last 10 minutes"));

  // The name and the server where both fit; the name alone where they don't.
  row->resize(480, 44);
  // Lets pending layout work run, so the text is chosen for the new width.
  QCoreApplication::processEvents();
  EXPECT_EQ(row->shownDetail().toStdString(), "Router's DNS \u00B7 192.168.1.1");
  row->resize(300, 44);
  QCoreApplication::processEvents();
  EXPECT_EQ(row->shownDetail().toStdString(), "Router's DNS");
}

// To a screen reader the row is a button that opens its detail, and says whether it is open.
TEST_F(HopRowViewTest, RowIsAnExpandingButtonOpenedByTheKeyboard) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(row.get());
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->role(), QAccessible::Button);
  EXPECT_TRUE(face->state().expandable);
  EXPECT_FALSE(face->state().expanded);
  ASSERT_NE(face->actionInterface(), nullptr);
  EXPECT_TRUE(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

  face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(detailShown(*row));
  EXPECT_TRUE(face->state().expanded);
  // Escape inside the detail closes it and the row has the focus again.
  QTest::keyClick(row->detail(), Qt::Key_Escape);
  EXPECT_FALSE(detailShown(*row));
  EXPECT_FALSE(face->state().expanded);

  QTest::keyClick(row.get(), Qt::Key_Return);
  EXPECT_TRUE(detailShown(*row));
  // The keypad's Enter is a different key code from Return, so both are tried; here it closes what
  // Return opened.
  QTest::keyClick(row.get(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_FALSE(detailShown(*row));
}

TEST(HopDetailView, RouterLinkOpensTheRoutersPage) {
  test::UrlCatcher browser(QStringLiteral("http"));
  HopDetailView detail(HopID::router);
  detail.apply(hop_fixtures::allGood(), hop_fixtures::end());
  ASSERT_NE(detail.routerButton(), nullptr);
  // The detail is never shown in this test, so `isVisible` would be false either way; `isHidden`
  // tells whether the button itself was hidden.
  EXPECT_FALSE(detail.routerButton()->isHidden());
  EXPECT_THAT(detail.routerButton()->toolTip().toStdString(),
              ::testing::HasSubstr("Opens http://192.168.1.1/ in your browser: the router's own status and "
                                   "settings."));
  QTest::mouseClick(detail.routerButton(), Qt::LeftButton);
  ASSERT_EQ(browser.opened.size(), 1);
  EXPECT_EQ(browser.opened.front(), QUrl(QStringLiteral("http://192.168.1.1/")));

  detail.apply(hop_fixtures::routerDown(), hop_fixtures::end());
  EXPECT_TRUE(detail.routerButton()->isHidden());
}

TEST(HopDetailView, LinkDetailShowsOutsideTextAsItIs) {
  EngineSnapshot snapshot = hop_fixtures::allGood();
  WiFiInfo info = *snapshot.network.link.wifiInfo();
  // Markup that a label left on Qt's automatic text format would render as bold and italic.
  info.ssid = "<b>free</b> & <i>fast</i>";
  snapshot.network.link = LinkState::wifi(info);
  HopDetailView detail(HopID::link);
  detail.apply(snapshot, hop_fixtures::end());
  ASSERT_NE(detail.linkDetail(), nullptr);
  const auto rows = detail.linkDetail()->findChildren<QLabel*>();
  const auto ssid = std::find_if(rows.begin(), rows.end(), [](const QLabel* label) {
    return label->text().startsWith(QStringLiteral("<b>free"));
  });
  ASSERT_NE(ssid, rows.end());
  // `text()` returns the source string in either format, so finding the label proves nothing about
  // its rendering; the format does.
  EXPECT_EQ((*ssid)->textFormat(), Qt::PlainText);
  EXPECT_EQ(detail.chart(), nullptr);
}

}  // namespace
}  // namespace pulsebay::app
