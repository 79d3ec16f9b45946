#include "views/app_shell.hpp"

#include <chrono>

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QTimer>

#include "controllers/app_model.hpp"
#include "platform/problem_lines.hpp"
#include "tools/one_shot_tool.hpp"

namespace pulsebay::app {

namespace {

// Where the panel opens when it is asked for from the application menu: at the top right of the
// screen, where most trays are.
QPoint menuAnchor() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return QCursor::pos();
  const QRect area = screen->availableGeometry();
  return {area.right() - PanelView::panelWidth / 2, area.top()};
}

}  // namespace

AppShell::AppShell(AppModel& model, Options options, QObject* parent)
    : QObject(parent), model_(model), options_(std::move(options)) {
  if (!options_.stopChildren) options_.stopChildren = [] { OneShotTool::terminateAll(std::chrono::seconds(1)); };
  // Children still running (traffic sampling, a speed test) are stopped before the program ends.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { options_.stopChildren(); });

  item_ = new StatusItem(options_.bus, options_.trayAvailable, this);
  connect(&model_, &AppModel::snapshotChanged, item_, [this] { item_->apply(model_.snapshot()); });
  connect(item_, &StatusItem::activated, this, [this](QRect at) {
    if (panel_ && mode_ == PanelView::Mode::trayPanel) panel_->toggleAt(at);
  });
  connect(item_, &StatusItem::hostChanged, this, &AppShell::hostChanged);
  usePanel(options_.showsItem ? PanelView::Mode::trayPanel : PanelView::Mode::window);
}

AppShell::~AppShell() = default;

void AppShell::usePanel(PanelView::Mode mode) {
  if (panel_ && mode_ == mode) return;
  mode_ = mode;
  // In the tray the program lives on with its panel closed; as a window it ends with the window.
  QApplication::setQuitOnLastWindowClosed(mode == PanelView::Mode::window);
  panel_.reset();
  panel_ = std::make_unique<PanelView>(model_, mode, options_.launchAtLogin ? options_.launchAtLogin() : nullptr);
  connect(panel_.get(), &PanelView::quitRequested, this, &AppShell::quitRequested);
}

void AppShell::start() {
  if (options_.showsItem) {
    item_->show();
    if (item_->host() == StatusItem::Host::none) {
      hostWait_ = new QTimer(this);
      hostWait_->setSingleShot(true);
      connect(hostWait_, &QTimer::timeout, this, &AppShell::showWindowWithoutHost);
      hostWait_->start(options_.hostWaitMs);
    }
  } else {
    panel_->openAt(std::nullopt);
  }
  QTimer::singleShot(0, &model_, [this] { model_.start(); });
}

void AppShell::showWindowWithoutHost() {
  if (item_->host() != StatusItem::Host::none) return;
  ProblemLines::missing(ProblemLines::Facility::trayHost, StatusItem::noHostSentence);
  usePanel(PanelView::Mode::window);
  panel_->openAt(std::nullopt);
}

void AppShell::hostChanged(StatusItem::Host host) {
  if (!options_.showsItem || host == StatusItem::Host::none) return;
  ProblemLines::present(ProblemLines::Facility::trayHost);
  if (hostWait_) hostWait_->stop();
  // A host came: the window gives way to the tray.
  if (mode_ == PanelView::Mode::window) usePanel(PanelView::Mode::trayPanel);
}

void AppShell::activate() {
  if (!panel_) return;
  if (mode_ == PanelView::Mode::trayPanel) {
    panel_->openAt(menuAnchor());
    return;
  }
  panel_->openAt(std::nullopt);
  panel_->raise();
  panel_->activateWindow();
}

}  // namespace pulsebay::app
