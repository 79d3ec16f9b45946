#pragma once
// The application model's parts for widget tests and pictures: the engine is a FakeEngine, and the
// controllers are the real ones over fake ways into the system (helper, tools, settings file in a
// scratch folder, no session bus).

#include <memory>
#include <string>
#include <vector>

#include <QDBusConnection>

#include "app/fake_dns_helper_client.hpp"
#include "app/fake_engine.hpp"
#include "app/fake_tool_runner.hpp"
#include "controllers/app_model.hpp"
#include "controllers/launch_at_login.hpp"
#include "controllers/main_thread_executor.hpp"
#include "support/scratch_dir.hpp"

namespace pulsebay::app::test {

class FakeAppParts {
 public:
  // Parts whose engine, once the model starts, is reachable through `engine`.
  AppModel::Parts parts() {
    AppModel::Parts parts;
    parts.makeEngine = [this] {
      auto made = std::make_unique<FakeEngine>();
      engine = made.get();
      return made;
    };
    parts.settings = std::make_unique<SettingsStore>(scratch.path() / "settings.json");
    parts.helper = helper;
    parts.dns = std::make_unique<DNSController>(helper, *parts.settings,
                                                [this](std::string server) -> asio::awaitable<bool> {
                                                  encryptionChecks.push_back(std::move(server));
                                                  co_return false;
                                                });
    TrafficMonitorSeams seams;
    seams.runTool = tools.runner();
    seams.nettopPath = "/nonexistent/pulsebay-nettop";
    seams.readCounters = [](std::string_view) { return std::nullopt; };
    parts.traffic = std::make_unique<TrafficMonitor>(mainThreadExecutor(), seams);
    parts.speedTest = std::make_unique<SpeedTestController>(mainThreadExecutor(), tools.runner(), "/nonexistent/tool");
    parts.notifier = std::make_unique<Notifier>(*parts.settings, QDBusConnection(QStringLiteral("none")));
    parts.updater = std::make_unique<Updater>(true);
    return parts;
  }
  std::unique_ptr<LaunchAtLogin> launchAtLogin() const {
    return std::make_unique<LaunchAtLogin>(scratch.path() / "autostart", "pulsebay");
  }

  test_support::ScratchDir scratch;
  std::shared_ptr<testing::FakeDNSHelperClient> helper = std::make_shared<testing::FakeDNSHelperClient>();
  testing::FakeToolRunner tools;
  FakeEngine* engine = nullptr;
  // The servers the DNS controller asked to check for encryption, in order.
  std::vector<std::string> encryptionChecks;
};

}  // namespace pulsebay::app::test
