// The program's cost while it idles with the panel closed: the real model, controllers and engine
// (probing every two seconds) in a network namespace of its own that holds only loopback, with
// every outside endpoint on loopback. Reports the share of one core used and the resident memory.
// Targets: CPU ≤ 0.5 % of one core, RSS ≤ 60 MB, measured over 5 minutes:
//   PULSEBAY_IDLE_SECONDS=300 bench_app_idle_bench
// The default measures 3 seconds (a smoke run). Needs root for the namespace; says so otherwise.
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "controllers/app_model.hpp"
#include "support/scratch_dir.hpp"
#include "views/panel_view.hpp"
#include "views/status_item.hpp"

namespace {

using namespace pulsebay;
using namespace pulsebay::app;

// Runs the event loop for `ms` milliseconds.
void spinFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

int idleSeconds() {
  const char* text = std::getenv("PULSEBAY_IDLE_SECONDS");
  int seconds = 3;
  if (text != nullptr) std::from_chars(text, text + std::char_traits<char>::length(text), seconds);
  return seconds > 0 ? seconds : 3;
}

double processCPUSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double residentMB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      const auto start = line.find_first_of("0123456789");
      long kilobytes = 0;
      if (start != std::string::npos) std::from_chars(line.data() + start, line.data() + line.size(), kilobytes);
      return static_cast<double>(kilobytes) / 1024.0;
    }
  }
  return 0;
}

void IdleWithPanelClosed(benchmark::State& state) {
  state.SetLabel("targets: cpu_percent_of_one_core <= 0.5 over 300 s, rss_mb <= 60");
  // A namespace with loopback only: nothing outside is ever reached, whatever the probes try.
  if (::unshare(CLONE_NEWNET) != 0) {
    state.SkipWithError("needs root for a network namespace of its own");
    return;
  }
  QProcess::execute(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                                           QStringLiteral("up")});
  test_support::ScratchDir home;
  setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);

  EndpointSettings endpoints;
  endpoints.probes.internetAddresses = {"127.0.0.11", "127.0.0.12", "127.0.0.13"};
  endpoints.probes.dnsHopName = "www.pulsebay.test";
  endpoints.probes.uncachedLookupZone = "uncached.pulsebay.test";
  endpoints.captivePortalURL = "http://127.0.0.1:9/hotspot.html";
  endpoints.tlsTestURL = "https://127.0.0.1:9/";
  endpoints.publicIPURL = "https://127.0.0.1:9/trace";
  endpoints.rewriteCheckHost = "check.pulsebay.test";
  endpoints.rewriteCheckAddress = "127.0.0.10";
  endpoints.rewriteCheckNxZone = "nowhere.pulsebay.test";

  for (auto _ : state) {
    AppModel model(AppModel::Parts::forThisSystem(endpoints));
    PanelView panel(model, PanelView::Mode::trayPanel);
    StatusItem item;
    QObject::connect(&model, &AppModel::snapshotChanged, &item, [&] { item.apply(model.snapshot()); });
    model.start();
    spinFor(1000);  // the first rounds and the start-up work are not idling

    const double cpuBefore = processCPUSeconds();
    QElapsedTimer wall;
    wall.start();
    spinFor(idleSeconds() * 1000);
    const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;
    const double cpu = processCPUSeconds() - cpuBefore;
    state.SetIterationTime(seconds);
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / seconds;
    state.counters["rss_mb"] = residentMB();
    state.counters["snapshots"] = model.snapshot() ? 1 : 0;
  }
}
BENCHMARK(IdleWithPanelClosed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
