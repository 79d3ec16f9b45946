// The panel from a click to its first painted picture, over the real controllers (with fakes for
// the helper and the tools) and a snapshot of a healthy Wi-Fi network. Target: 150 ms.
#include <cstdlib>

#include <QApplication>
#include <QImage>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "app/fake_app_parts.hpp"
#include "support/hop_snapshots.hpp"
#include "views/panel_view.hpp"

namespace {

using namespace pulsebay;
using namespace pulsebay::app;

// Runs the event loop for `ms` milliseconds.
void spinFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void PanelOpenToFirstPaint(benchmark::State& state) {
  state.SetLabel("target: <= 150 ms");
  test::FakeAppParts fakes;
  AppModel model(fakes.parts());
  model.start();
  fakes.engine->publish(hop_fixtures::allGood());
  for (int i = 0; i < 200 && !model.snapshot(); ++i) spinFor(10);
  PanelView panel(model, PanelView::Mode::trayPanel, fakes.launchAtLogin());
  panel.setAttribute(Qt::WA_DontShowOnScreen);
  for (auto _ : state) {
    panel.openAt(QPoint(600, 0));
    const QImage picture = panel.grab().toImage();
    benchmark::DoNotOptimize(picture.constBits());
    state.PauseTiming();
    panel.closePanel();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(PanelOpenToFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace
