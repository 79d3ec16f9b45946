// The settings page from a click on the gear to its first painted picture, in a panel made afresh
// (so nothing laid out before is reused), over the real controllers reading a settings file that
// holds a clean custom DNS list (argument 0) or that many entries that are no addresses, 800 KB at
// 200,000. Also the start: the settings file read and its custom list checked. Target: the bad file
// costs what the clean one does, and the page keeps its height.
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QImage>
#include <QThread>

#include <benchmark/benchmark.h>

#include "app/fake_app_parts.hpp"
#include "platform/problem_lines.hpp"
#include "support/hop_snapshots.hpp"
#include "views/panel_content.hpp"
#include "views/panel_view.hpp"

namespace {

using namespace pulsebay;
using namespace pulsebay::app;

// settings.json with a good list, or with `bad` one-letter entries.
std::string settingsFile(long bad) {
  if (bad == 0) return R"({"PulsebayCustomDNS": ["1.1.1.1", "9.9.9.9"]})";
  std::string text = R"({"PulsebayCustomDNS":[)";
  for (long i = 0; i < bad; ++i) {
    if (i > 0) text += ',';
    text += '"';
    text += static_cast<char>('a' + i % 26);
    text += '"';
  }
  return text + "]}";
}

void SettingsOpenToFirstPaint(benchmark::State& state) {
  ProblemLines::setSinkForTesting([](std::string_view) {});
  test::FakeAppParts fakes;
  fakes.scratch.write("settings.json", settingsFile(state.range(0)));
  AppModel model(fakes.parts());
  model.start();
  fakes.engine->publish(hop_fixtures::allGood());
  for (int i = 0; i < 200 && !model.snapshot(); ++i) {
    QThread::msleep(10);
    QApplication::processEvents();
  }
  int height = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto panel = std::make_unique<PanelView>(model, PanelView::Mode::window, fakes.launchAtLogin());
    panel->setAttribute(Qt::WA_DontShowOnScreen);
    panel->openAt(std::nullopt);
    QApplication::processEvents();
    state.ResumeTiming();
    Q_EMIT panel->content()->settingsRequested();
    const QImage picture = panel->grab().toImage();
    benchmark::DoNotOptimize(picture.constBits());
    state.PauseTiming();
    height = panel->height();
    panel.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["panel_height_px"] = height;
  ProblemLines::setSinkForTesting({});
}
BENCHMARK(SettingsOpenToFirstPaint)->Arg(0)->Arg(200'000)->Unit(benchmark::kMillisecond);

void SettingsFileLoad(benchmark::State& state) {
  ProblemLines::setSinkForTesting([](std::string_view) {});
  test::FakeAppParts fakes;
  fakes.scratch.write("settings.json", settingsFile(state.range(0)));
  std::size_t notice = 0;
  for (auto _ : state) {
    SettingsStore store(fakes.scratch.path() / "settings.json");
    DNSController dns(fakes.helper, store, [](std::string) -> asio::awaitable<bool> { co_return false; });
    notice = dns.customServersNotice().value_or(std::string()).size();
  }
  state.counters["notice_bytes"] = static_cast<double>(notice);
  ProblemLines::setSinkForTesting({});
}
BENCHMARK(SettingsFileLoad)->Arg(0)->Arg(200'000)->Unit(benchmark::kMillisecond);

}  // namespace
