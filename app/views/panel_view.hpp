#pragma once
// The panel: the content (or the settings in its place), a faint divider and the footer, 340 px
// wide. In the tray it is a frameless tool window opened at the item, on the side away from its bar;
// when its height changes it keeps the control the user last pressed or focused where it is, as long
// as it stays inside the screen and off the bar, else it is placed again. It closes when the application loses activation,
// on a click outside its windows (X11) and on Escape once nothing inside is open. With a switch
// that keeps the item away it is an ordinary window.
// Opening and closing do their work once per open and once per close: the traffic sampling follows
// the panel, the helper's registration is read again, the public address is looked up when due,
// and the copy button and the settings return to their first state.

#include <functional>
#include <memory>
#include <optional>

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include "controllers/launch_at_login.hpp"
#include "viewmodels/panel_placement.hpp"

namespace pulsebay::app {

class AppModel;
class DNSSwitcherView;
class KeyboardFocus;
class PanelContent;
class OutsidePressWatch;
class PanelFooter;
class SettingsView;

class PanelView : public QWidget {
  Q_OBJECT
 public:
  enum class Mode { trayPanel, window };
  static constexpr int panelWidth = 340;

  // The sections are built over the model's controllers; a controller the model lacks (tests)
  // leaves its section out. `launchAtLogin` none: the user's autostart folder.
  PanelView(AppModel& model, Mode mode, std::unique_ptr<LaunchAtLogin> launchAtLogin = nullptr,
            QWidget* parent = nullptr);
  ~PanelView() override;

  // A click on the tray item (its rectangle, or an empty one at the click): opens the panel there,
  // or closes it when open.
  void toggleAt(QRect item);
  // Opens at the item (see `panelOrigin`), or where the window system puts it without one.
  void openAt(std::optional<QRect> item);
  void openAt(QPoint point) { openAt(QRect(point, QSize(0, 0))); }
  void closePanel();
  // Escape: closes the innermost thing open, a hop's detail, then the settings, then the panel
  // (the ordinary window stays). The custom-server editor takes its own Escape first.
  void escape();
  // A mouse button went down at `global`: outside every window of the program it closes the panel.
  void pressedAt(QPoint global);
  bool isOpen() const { return open_; }

  bool copied() const { return copied_; }
  bool showingSettings() const { return showingSettings_; }
  PanelContent* content() const { return content_; }
  SettingsView* settings() const { return settings_; }
  DNSSwitcherView* dnsSection() const { return dnsSection_; }
  PanelFooter* footer() const { return footer_; }
  KeyboardFocus* keyboardFocus() const { return focus_; }

  // For tests: the clock of the click guard.
  void setClock(std::function<PanelClickGuard::Clock::time_point()> now) { now_ = std::move(now); }

 Q_SIGNALS:
  void quitRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void appear();
  void disappear();
  void copyDiagnostics();
  void setShowingSettings(bool showing);
  void applyModel();
  void applicationStateChanged(Qt::ApplicationState state);
  void closeFromOutside();
  // Moves the panel to its place for the item it was opened at.
  void place();
  // After a change of height: moves it so the control acted on stays put, where that is allowed.
  void placeKeepingActedOn();
  // The control the user pressed or focused last: the one to keep still.
  void actOn(QWidget* control);
  // Open details follow their rows when the panel moves or its layout changes.
  void placeDetails();

  AppModel& model_;
  const Mode mode_;
  PanelContent* content_;
  std::unique_ptr<LaunchAtLogin> launchAtLogin_;
  DNSSwitcherView* dnsSection_ = nullptr;
  SettingsView* settings_ = nullptr;
  QWidget* divider_;
  PanelFooter* footer_;
  KeyboardFocus* focus_ = nullptr;
  OutsidePressWatch* pressWatch_ = nullptr;
  std::optional<QRect> item_;
  QPointer<QWidget> actedOn_;
  QPoint actedOnAt_;  // its top-left corner on the screen
  ulong actedOnPress_ = 0;  // the time of the press that chose it
  bool open_ = false;
  bool copied_ = false;
  bool showingSettings_ = false;
  PanelClickGuard guard_;
  std::function<PanelClickGuard::Clock::time_point()> now_ = [] { return PanelClickGuard::Clock::now(); };
};

}  // namespace pulsebay::app
