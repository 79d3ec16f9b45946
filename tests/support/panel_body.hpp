#pragma once
// The panel's body as the panel lays it out: the content with its three sections unbound (a test
// sets what they show through them), then the footer, in a window that takes the size they ask for,
// as the panel does.
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "views/dns_switcher_view.hpp"
#include "views/panel_content.hpp"
#include "views/panel_footer.hpp"
#include "views/speed_test_view.hpp"
#include "views/traffic_view.hpp"

namespace pulsebay::test {

struct PanelBody {
  PanelBody() {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    content = new app::PanelContent(traffic, speedTest, dns, &window);
    layout->addWidget(content);
    layout->addWidget(footer);
  }

  // Lays the window out until its size holds over two passes (wrapped labels settle over a pass or
  // two, and a change reaches the window over a few rounds of layout requests).
  void settle() {
    window.show();
    for (int pass = 0, still = 0; pass < 12 && still < 2; ++pass) {
      const QSize last = window.size();
      window.adjustSize();
      QTest::qWait(5);
      still = window.size() == last ? still + 1 : 0;
    }
  }

  QWidget window;
  app::TrafficView* traffic = new app::TrafficView;
  app::SpeedTestView* speedTest = new app::SpeedTestView;
  app::DNSSwitcherView* dns = new app::DNSSwitcherView;
  app::PanelFooter* footer = new app::PanelFooter(&window);
  app::PanelContent* content = nullptr;
};

}  // namespace pulsebay::test
