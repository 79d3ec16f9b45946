// pulsebay: the tray program. It watches the path to the internet with the engine, shows the
// status dots in the tray and the panel on a click.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QScreen>
#include <QTimer>

#include "controllers/app_model.hpp"
#include "controllers/quit_signals.hpp"
#include "controllers/single_instance.hpp"
#include "engine/endpoint_settings.hpp"
#include "tools/one_shot_tool.hpp"
#include "viewmodels/launch_options.hpp"
#include "views/panel_view.hpp"
#include "views/status_item.hpp"

namespace {

using namespace pulsebay;
using namespace pulsebay::app;

// Qt's warnings stay off the user's terminal unless logging was asked for with QT_LOGGING_RULES.
void silentMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

// Where the panel opens when it is asked for from the application menu: at the top right of the
// screen, where most trays are.
QPoint menuAnchor() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return QCursor::pos();
  const QRect area = screen->availableGeometry();
  return {area.right() - PanelView::panelWidth / 2, area.top()};
}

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
  // In the tray the program lives on with its panel closed; as a window it ends with the window.
  QApplication::setQuitOnLastWindowClosed(!showsItem);

  QuitSignals quitSignals;
  QObject::connect(&quitSignals, &QuitSignals::quitRequested, &application, &QCoreApplication::quit);

  SingleInstance instance;
  if (instance.claim() == SingleInstance::Claim::another) return 0;

  const auto endpoints = readEndpointSettings(endpointSettingsPath());
  if (endpoints.error) {
    std::string line = "pulsebay: " + *endpoints.error;
    if (line.back() != '.') line += '.';
    line += " The default endpoints are used.\n";
    std::fputs(line.c_str(), stderr);
  }

  AppModel model(AppModel::Parts::forThisSystem(endpoints.settings));

  PanelView panel(model, showsItem ? PanelView::Mode::trayPanel : PanelView::Mode::window);
  QObject::connect(&panel, &PanelView::quitRequested, &application, &QCoreApplication::quit);

  StatusItem item;
  if (showsItem) {
    QObject::connect(&item, &StatusItem::activated, &panel, &PanelView::toggleAt);
    QObject::connect(&model, &AppModel::snapshotChanged, &item, [&] {
      const auto& snapshot = model.snapshot();
      item.apply(snapshot ? std::optional(snapshot->menuBar) : std::nullopt, snapshot ? snapshot->hops : HopHealths{});
    });
    item.show();
    QObject::connect(&instance, &SingleInstance::activationRequested, &panel, [&] { panel.openAt(menuAnchor()); });
  } else {
    panel.openAt(std::nullopt);
    QObject::connect(&instance, &SingleInstance::activationRequested, &panel, [&] {
      panel.raise();
      panel.activateWindow();
    });
  }

  // Children still running (traffic sampling, a speed test) are stopped before the program ends.
  QObject::connect(&application, &QCoreApplication::aboutToQuit, [] { OneShotTool::terminateAll(std::chrono::seconds(1)); });
  QTimer::singleShot(0, &model, [&model] { model.start(); });
  return QApplication::exec();
}
