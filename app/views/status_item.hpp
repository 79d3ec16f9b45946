#pragma once
// The tray item: the dots (and, on panels that show labels, the short text), with the panel's
// headline and the spoken sentence as tooltip, all from one snapshot. It is a StatusNotifierItem
// while a watcher runs on the session bus, and a plain system tray icon (dots only) while an
// XEmbed tray runs instead. With neither there is no host, and its owner shows the panel as a
// window until a host appears.
// A click reports where the item is: its rectangle when the tray tells it, else an empty
// rectangle at the click.

#include <functional>
#include <optional>

#include <QDBusConnection>
#include <QObject>
#include <QRect>

#include "model/engine_snapshot.hpp"
#include "viewmodels/status_label_model.hpp"

class QSystemTrayIcon;
class QTimer;

namespace pulsebay::app {

class StatusNotifierItem;

class StatusItem : public QObject {
  Q_OBJECT
 public:
  enum class Host { none, notifierWatcher, xembedTray };
  // Whether an XEmbed tray runs; the program asks Qt, tests answer themselves.
  using TrayAvailable = std::function<bool()>;
  // How often a host is looked for while there is none.
  static constexpr int trayPollMs = 1000;

  explicit StatusItem(QDBusConnection bus = QDBusConnection::sessionBus(), TrayAvailable trayAvailable = nullptr,
                      QObject* parent = nullptr);
  ~StatusItem() override;

  // Puts the item in the tray.
  void show();
  // Before the first snapshot: none.
  void apply(const std::optional<EngineSnapshot>& snapshot);

  const StatusLabelModel& model() const { return model_; }
  StatusNotifierItem* notifierItem() const { return item_; }
  Host host() const { return host_; }
  // True while the plain tray icon stands in for the item.
  bool usesFallback() const { return host_ == Host::xembedTray; }
  // The tooltip of the plain tray icon (rich text: the headline over the sentence).
  QString fallbackToolTip() const;

  // What its owner says on standard error when no tray host runs.
  static constexpr const char* noHostSentence =
      "No system tray runs on this desktop, so Pulsebay shows its panel as a window.";

 Q_SIGNALS:
  void activated(QRect item);
  // The host came or went.
  void hostChanged(pulsebay::app::StatusItem::Host host);

 private:
  void redraw();
  void chooseHost();
  void ensureFallback();

  StatusLabelModel model_;
  StatusNotifierItem* item_;
  TrayAvailable trayAvailable_;
  QSystemTrayIcon* fallback_ = nullptr;
  QTimer* trayPoll_ = nullptr;
  Host host_ = Host::none;
  bool shown_ = false;
};

}  // namespace pulsebay::app
