// The focus ring has its own room on every control that can take the focus: the control lies inside
// its parent, and no text it shows (its own, or its labels') reaches into the band along its edge
// where the ring is drawn. Checked on the panel in the states that show the statuses that hold the
// focus, on the settings page, and on every hop detail.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/fake_app_parts.hpp"
#include "support/hop_snapshots.hpp"
#include "support/panel_body.hpp"
#include "views/dns_switcher_view.hpp"
#include "views/hop_detail_view.hpp"
#include "views/keyboard_focus.hpp"
#include "views/panel_content.hpp"
#include "views/panel_footer.hpp"
#include "views/panel_view.hpp"
#include "views/settings_view.hpp"
#include "views/speed_test_view.hpp"
#include "views/traffic_view.hpp"

namespace pulsebay::app {
namespace {

using namespace std::chrono_literals;

QString shownText(const QLabel* label) {
  if (label->textFormat() != Qt::RichText) return label->text();
  QTextDocument document;
  document.setHtml(label->text());
  return document.toPlainText();
}

// Where a label draws its text, in its own coordinates.
QRect textRect(const QLabel* label) {
  const int margin = label->margin();
  const QRect space = label->contentsRect().adjusted(margin, margin, -margin, -margin);
  const int flags = static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
  return label->fontMetrics().boundingRect(space, flags, shownText(label));
}

// What is wrong with the ring's room on `control`: it leaves its parent, or a text of it reaches
// into the band the ring is drawn in. Empty when all is well.
std::vector<std::string> ringFaults(const QWidget* control) {
  std::vector<std::string> faults;
  const std::string name = control->metaObject()->className() + std::string(" '") +
                           control->accessibleName().toStdString() + "'";
  if (const QWidget* parent = control->parentWidget(); parent && !control->isWindow()) {
    if (!parent->rect().contains(control->geometry())) faults.push_back(name + " leaves its parent");
  }
  const QRect clear = control->rect().adjusted(focusRingRoom, focusRingRoom, -focusRingRoom, -focusRingRoom);
  std::vector<const QLabel*> labels;
  if (const auto* label = qobject_cast<const QLabel*>(control)) labels.push_back(label);
  for (const QLabel* label : control->findChildren<QLabel*>()) labels.push_back(label);
  for (const QLabel* label : labels) {
    if (!label->isVisibleTo(control) && label != control) continue;
    if (shownText(label).isEmpty()) continue;
    // What the label can paint: its text, within itself.
    const QRect text = (textRect(label) & label->rect())
                           .translated(label == control ? QPoint() : label->mapTo(control, QPoint()));
    if (!clear.contains(text)) {
      faults.push_back(name + ": '" + shownText(label).toStdString() + "' in the ring's band (" +
                       std::to_string(text.left()) + "," + std::to_string(text.top()) + " " +
                       std::to_string(text.width()) + "x" + std::to_string(text.height()) + " in " +
                       std::to_string(control->width()) + "x" + std::to_string(control->height()) + ")");
    }
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(control); button && !button->text().isEmpty()) {
    const QString text = QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
    const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    const int needed = button->fontMetrics().horizontalAdvance(text) + icon;
    if (needed > clear.width()) faults.push_back(name + ": '" + text.toStdString() + "' wider than its room");
    if (button->fontMetrics().height() > clear.height()) {
      faults.push_back(name + ": '" + text.toStdString() + "' taller than its room");
    }
  }
  return faults;
}

// Every control under `root` the ring is drawn on that shows now: Tab stops, the buttons of a group
// and the statuses that hold the focus while their section is busy.
std::vector<QWidget*> focusStops(QWidget* root) {
  std::vector<QWidget*> stops = focusOrder(root);
  std::erase_if(stops, [root](const QWidget* widget) { return !widget->isVisibleTo(root); });
  return stops;
}

void expectRingRoom(QWidget* root, const std::string& where, std::size_t atLeast) {
  const std::vector<QWidget*> stops = focusStops(root);
  EXPECT_GE(stops.size(), atLeast) << where;
  for (const QWidget* stop : stops) {
    for (const std::string& fault : ringFaults(stop)) ADD_FAILURE() << where << ": " << fault;
  }
}

// The panel's body with a VPN row and a traffic row.
struct Panel : pulsebay::test::PanelBody {
  Panel() {
    window.setAttribute(Qt::WA_DontShowOnScreen);
    content->apply(hop_fixtures::vpnSplitTunnel(), std::string("203.0.113.45"));
    TrafficDisplay rows;
    rows.total = Rate{2.4e6, 310e3};
    rows.measured = true;
    rows.rows = {TrafficRow{4120, "Web Browser", QIcon(), Rate{1.9e6, 120e3}}};
    traffic->apply(rows);
  }
};

TEST(FocusRingRoom, EveryControlOfThePanelInEveryBusyState) {
  Panel panel;
  const Date now = std::chrono::system_clock::now();
  panel.speedTest->setClock([now] { return now; });

  DNSDisplay waiting;
  waiting.selection = DNSSelection::router();
  waiting.helper = HelperState::requiresApproval();
  SpeedTestDisplay running;
  running.startedAt = now + 5s;  // a clock set back: "Running… 0 s"
  panel.dns->showDisplay(waiting);
  panel.speedTest->apply(running);
  panel.settle();
  ASSERT_EQ(panel.speedTest->runningLabel()->text(), QStringLiteral("Running\u2026 0 s"));
  ASSERT_TRUE(panel.dns->statusWidget()->isVisible());
  expectRingRoom(&panel.window, "approval, a test running", 10);

  // The running row as long as its seconds get.
  panel.speedTest->setClock([now] { return now + 5s + 999s; });
  panel.settle();
  ASSERT_EQ(panel.speedTest->runningLabel()->text(), QStringLiteral("Running\u2026 999 s"));
  for (const std::string& fault : ringFaults(panel.speedTest->runningStatus())) ADD_FAILURE() << fault;

  DNSDisplay switching = waiting;
  switching.helper = HelperState::ready();
  switching.switching = true;
  panel.dns->showDisplay(switching);
  panel.speedTest->apply(SpeedTestDisplay{});
  panel.settle();
  ASSERT_TRUE(panel.dns->progressLabel()->isVisible());
  expectRingRoom(&panel.window, "switching, no test", 10);
}

TEST(FocusRingRoom, EveryHopDetail) {
  for (const HopID hop : {HopID::link, HopID::router, HopID::dns, HopID::internet, HopID::vpn}) {
    HopDetailView detail(hop);
    detail.setAttribute(Qt::WA_DontShowOnScreen);
    detail.apply(hop == HopID::vpn ? hop_fixtures::vpnSplitTunnel() : hop_fixtures::allGood(), hop_fixtures::end());
    detail.show();
    QApplication::processEvents();
    expectRingRoom(&detail, "detail " + std::to_string(static_cast<int>(hop)), 1);
  }
}

TEST(FocusRingRoom, EveryControlOfTheSettings) {
  test::FakeAppParts fakes;
  AppModel model(fakes.parts());
  model.start();
  PanelView panel(model, PanelView::Mode::window, fakes.launchAtLogin());
  panel.setAttribute(Qt::WA_DontShowOnScreen);
  panel.openAt(std::nullopt);
  Q_EMIT panel.content()->settingsRequested();
  QApplication::processEvents();
  ASSERT_TRUE(panel.settings()->isVisible());
  expectRingRoom(panel.settings(), "settings", 5);
}

}  // namespace
}  // namespace pulsebay::app
