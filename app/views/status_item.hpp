#pragma once
// The tray item: the dots (and, on panels that show labels, the short text) with the spoken
// sentence as tooltip. It is a StatusNotifierItem while a watcher runs on the session bus, and a
// plain system tray icon (dots only) otherwise. A click reports where the item is: its rectangle
// when the tray tells it, else an empty rectangle at the click.

#include <optional>

#include <QDBusConnection>
#include <QObject>
#include <QRect>

#include "model/hop_healths.hpp"
#include "model/menu_bar_summary.hpp"
#include "viewmodels/status_label_model.hpp"

class QSystemTrayIcon;

namespace pulsebay::app {

class StatusNotifierItem;

class StatusItem : public QObject {
  Q_OBJECT
 public:
  explicit StatusItem(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
  ~StatusItem() override;

  // Puts the item in the tray.
  void show();
  // Before the first snapshot: no summary and no hops.
  void apply(const std::optional<MenuBarSummary>& summary, const HopHealths& hops);

  const StatusLabelModel& model() const { return model_; }
  StatusNotifierItem* notifierItem() const { return item_; }
  // True while the plain tray icon stands in for the item.
  bool usesFallback() const;

 Q_SIGNALS:
  void activated(QRect item);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void redraw();
  void chooseHost(bool watcherPresent);

  StatusLabelModel model_;
  StatusNotifierItem* item_;
  QSystemTrayIcon* fallback_ = nullptr;
  bool shown_ = false;
};

}  // namespace pulsebay::app
