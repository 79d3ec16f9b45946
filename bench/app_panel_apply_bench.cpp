// Applying one engine snapshot to the open panel: five hop rows (a VPN among them) and an open
// latency detail of 300 samples, on the main thread. Two snapshots alternate so that every apply
// changes the texts, the sparklines and the chart. Fails when an apply creates or deletes a widget.
#include <QApplication>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "support/hop_snapshots.hpp"
#include "views/hop_detail_view.hpp"
#include "views/hop_row_view.hpp"
#include "views/panel_content.hpp"

namespace {

using namespace pulsebay;

// The same path a few seconds later: every sample moved on by one probe, other latencies.
EngineSnapshot later(const EngineSnapshot& snapshot) {
  EngineSnapshot next = snapshot;
  for (auto& [hop, samples] : next.graph) {
    for (auto& sample : samples) {
      sample.time += std::chrono::seconds(2);
      if (sample.latencyMs) *sample.latencyMs *= 1.07;
    }
  }
  for (auto& [hop, health] : next.hops) {
    if (health.currentMs) *health.currentMs += 1.5;
  }
  return hop_fixtures::rebuilt(next);
}

void click(QWidget* widget) {
  const QPointF at(5, 5);
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, {}, {});
  QCoreApplication::sendEvent(widget, &press);
  QCoreApplication::sendEvent(widget, &release);
}

void BM_ApplySnapshotToOpenPanel(benchmark::State& state) {
  state.SetLabel("target: <= 2 ms per apply, no widget created");
  EngineSnapshot first = hop_fixtures::vpnSplitTunnel();
  first.hops[HopID::dns] = {HopStatus::degraded, 86, 12, 17, 0.05, 2, HealthReason::slow};
  first.graph[HopID::dns] = hop_fixtures::history(HopID::dns, 12, 9, 540, 86);
  first = hop_fixtures::rebuilt(first);
  const std::optional<EngineSnapshot> snapshots[] = {first, later(first)};
  const std::optional<std::string> address = std::string("203.0.113.45");

  app::PanelContent panel(nullptr, nullptr, nullptr);
  panel.setAttribute(Qt::WA_DontShowOnScreen);
  panel.show();
  panel.apply(snapshots[0], address);
  click(panel.row(HopID::dns));
  panel.apply(snapshots[1], address);
  QCoreApplication::processEvents();
  if (!panel.row(HopID::dns)->detail() || !panel.row(HopID::dns)->detail()->isVisible()) {
    state.SkipWithError("the DNS detail did not open");
    return;
  }
  const auto widgets = panel.findChildren<QWidget*>().size() + panel.row(HopID::dns)->detail()->findChildren<QWidget*>().size();

  std::size_t i = 0;
  for (auto _ : state) {
    panel.apply(snapshots[i++ % 2], address);
  }
  const auto after = panel.findChildren<QWidget*>().size() + panel.row(HopID::dns)->detail()->findChildren<QWidget*>().size();
  if (after != widgets) state.SkipWithError("an apply created or deleted widgets");
}
BENCHMARK(BM_ApplySnapshotToOpenPanel)->Unit(benchmark::kMicrosecond);

}  // namespace
