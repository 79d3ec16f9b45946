#pragma once
// The program's shell around the application model: the tray item and the panel, wired to the
// model. In the tray the item shows every snapshot and a click opens the panel under it; with a
// switch that keeps the item away, or when no tray host runs, the panel is an ordinary window (and
// the program ends with it). A host that appears later takes the program into the tray. Quitting
// stops the children still running. The model starts on the first turn of the loop.

#include <functional>
#include <memory>

#include <QDBusConnection>
#include <QObject>
#include <QPoint>

#include "controllers/launch_at_login.hpp"
#include "views/panel_view.hpp"
#include "views/status_item.hpp"

class QTimer;

namespace pulsebay::app {

class AppModel;

class AppShell : public QObject {
  Q_OBJECT
 public:
  struct Options {
    bool showsItem = true;  // false: "--ui-test-panel" or "--check-panel-layout"
    QDBusConnection bus = QDBusConnection::sessionBus();
    StatusItem::TrayAvailable trayAvailable;  // none: Qt's answer
    // How long a tray host may take to come up (at login the tray may start after us) before the
    // panel is shown as a window.
    int hostWaitMs = 3000;
    // The panel's autostart switch; none: the user's autostart folder.
    std::function<std::unique_ptr<LaunchAtLogin>()> launchAtLogin;
    // Run when the application is about to quit; none: the one-shot tools' children are stopped,
    // each with a second's grace.
    std::function<void()> stopChildren;
  };

  AppShell(AppModel& model, Options options, QObject* parent = nullptr);
  ~AppShell() override;

  // Shows the item (or the window) and starts the model on the next turn of the loop.
  void start();
  // Another start asked for the panel: opened at the tray's corner, or the window raised.
  void activate();

  PanelView* panel() const { return panel_.get(); }
  StatusItem* item() const { return item_; }
  // The panel is an ordinary window (a switch, or no tray host).
  bool showsWindow() const { return panel_ && mode_ == PanelView::Mode::window; }

 Q_SIGNALS:
  // The panel's Quit button or Ctrl+Q.
  void quitRequested();

 private:
  void usePanel(PanelView::Mode mode);
  void hostChanged(StatusItem::Host host);
  void showWindowWithoutHost();

  AppModel& model_;
  Options options_;
  StatusItem* item_ = nullptr;
  std::unique_ptr<PanelView> panel_;
  PanelView::Mode mode_ = PanelView::Mode::trayPanel;
  QTimer* hostWait_ = nullptr;
};

}  // namespace pulsebay::app
