// pulsebay: the tray program. It watches the path to the internet with the engine, shows the
// status dots in the tray and the panel on a click.

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QIcon>

#include "controllers/app_model.hpp"
#include "controllers/desktop_launch.hpp"
#include "controllers/instance_lock.hpp"
#include "controllers/quit_deadline.hpp"
#include "controllers/quit_signals.hpp"
#include "controllers/single_instance.hpp"
#include "engine/endpoint_settings.hpp"
#include "viewmodels/launch_options.hpp"
#include "views/app_shell.hpp"

namespace {

using namespace pulsebay;
using namespace pulsebay::app;

// Qt's warnings stay off the user's terminal unless logging was asked for with QT_LOGGING_RULES.
void silentMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

// From a quit signal (or the main loop's end) to the ending of the process, whatever the teardown still
// waits for: the engine's round in flight, a name lookup that hangs. The kernel's own teardown of the
// process comes after it (its threads woken to end, its memory and descriptors let go): up to 0.2 s on a
// busy machine, which the 0.3 s left to 1.5 s covers.
constexpr std::chrono::milliseconds quitLimit{1200};

std::optional<std::string> variable(const char* name) {
  if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
  return qEnvironmentVariable(name).toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  const bool showsItem = showsStatusItem(arguments);
  if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) qInstallMessageHandler(silentMessages);
  // In a Wayland session the panel can be placed at the item only through XWayland.
  if (const auto platform = preferredPlatform({variable("QT_QPA_PLATFORM"), variable("XDG_SESSION_TYPE"),
                                               variable("WAYLAND_DISPLAY"), variable("DISPLAY")})) {
    qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(*platform));
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pulsebay"));
  QApplication::setApplicationVersion(QStringLiteral(PULSEBAY_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("org.pulsebay.Pulsebay"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.pulsebay.Pulsebay")));
  // Declared before everything the teardown waits for, so that it outlives them.
  QuitDeadline quitDeadline(quitLimit);
  QuitSignals quitSignals;
  DesktopLaunch::LinkRouting links;
  QObject::connect(&quitSignals, &QuitSignals::quitRequested, &application, &QCoreApplication::quit);

  SingleInstance instance;
  if (instance.claim() == SingleInstance::Claim::another) return 0;
  // Without a session bus (or a first start that had none), the lock in the runtime folder finds it.
  std::optional<InstanceLock> lock;
  if (const auto lockPath = InstanceLock::defaultPath()) {
    lock.emplace(*lockPath);
    if (lock->acquire() == InstanceLock::Result::heldElsewhere) {
      std::fputs(InstanceLock::alreadyRunningLine, stderr);
      return 0;
    }
  }

  const auto endpoints = readEndpointSettings(endpointSettingsPath());
  if (endpoints.error) {
    std::string line = "pulsebay: " + *endpoints.error;
    if (line.back() != '.') line += '.';
    line += " The default endpoints are used.\n";
    std::fputs(line.c_str(), stderr);
  }

  AppModel model(AppModel::Parts::forThisSystem(endpoints.settings));

  AppShell::Options options;
  options.showsItem = showsItem;
  AppShell shell(model, std::move(options));
  QObject::connect(&shell, &AppShell::quitRequested, &application, &QCoreApplication::quit);
  QObject::connect(&instance, &SingleInstance::activationRequested, &shell, &AppShell::activate);
  shell.start();
  const int status = QApplication::exec();
  quitDeadline.setStatus(status);
  QuitDeadline::begin();
  return status;
}
