/*
 * Shows the status dots in the desktop's tray through whichever host is there: a
 * StatusNotifierItem when its watcher is present, otherwise a QSystemTrayIcon made on first need.
 * apply() turns a snapshot into the model, redraw() hands that model to the item and to the
 * fallback if it exists, and chooseHost() settles which one is used. Clicks on either come out as
 * activated() with a rectangle. No host is chosen until show() has run.
 */
#include "views/status_item.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include "views/status_dots_image.hpp"
#include "views/status_notifier_item.hpp"

namespace pulsebay::app {

StatusItem::StatusItem(QDBusConnection bus, TrayAvailable trayAvailable, QObject* parent)
    : QObject(parent),
      model_(StatusLabelModel::fromSnapshot(std::nullopt)),
      item_(new StatusNotifierItem(bus, this)),
      trayAvailable_(trayAvailable ? std::move(trayAvailable) : [] { return QSystemTrayIcon::isSystemTrayAvailable(); }) {
  connect(item_, &StatusNotifierItem::activated, this, [this](QPoint at) { Q_EMIT activated(QRect(at, QSize(0, 0))); });
  connect(item_, &StatusNotifierItem::watcherChanged, this, &StatusItem::chooseHost);
  redraw();
}

StatusItem::~StatusItem() = default;

void StatusItem::show() {
  if (shown_) return;
  shown_ = true;
  item_->publish();
  chooseHost();
}

void StatusItem::ensureFallback() {
  if (fallback_) return;
  fallback_ = new QSystemTrayIcon(this);
  connect(fallback_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason) {
    // An XEmbed tray gives the icon's rectangle; without it the pointer is where the click was.
    const QRect geometry = fallback_->geometry();
    Q_EMIT activated(geometry.isValid() ? geometry : QRect(QCursor::pos(), QSize(0, 0)));
  });
  // The new icon has no picture or tooltip yet, and apply() redraws only when the model changes,
  // so it is filled here before chooseHost() shows it.
  redraw();
}

void StatusItem::chooseHost() {
  if (!shown_) return;
  Host host = Host::none;
  // The watcher wins when both hosts exist; the fallback is then hidden, so the dots do not appear
  // twice.
  if (item_->watcherPresent()) {
    host = Host::notifierWatcher;
  } else if (trayAvailable_()) {
    host = Host::xembedTray;
  }
  if (host == Host::xembedTray) {
    ensureFallback();
    fallback_->show();
  } else if (fallback_) {
    fallback_->hide();
  }
  // Without a host, one that starts later is noticed by asking again: an XEmbed tray tells only the
  // X server, and a watcher that starts while the bus is still setting up our watch on its name
  // would go unannounced.
  if (host == Host::none) {
    if (!trayPoll_) {
      trayPoll_ = new QTimer(this);
      trayPoll_->setInterval(trayPollMs);
      connect(trayPoll_, &QTimer::timeout, this, [this] {
        if (item_->watcherPresent()) {
          // The watcher was found by asking, not by its signal, so the item is registered here
          // before chooseHost() picks it and stops this timer.
          item_->registerWithWatcher();
          chooseHost();
        } else if (trayAvailable_()) {
          chooseHost();
        }
      });
    }
    trayPoll_->start();
  } else if (trayPoll_) {
    trayPoll_->stop();
  }
  if (host == host_) return;
  // Stored before the signal, with the icon and timer already settled, so a slot that calls back
  // finds the new state.
  host_ = host;
  Q_EMIT hostChanged(host_);
}

void StatusItem::apply(const std::optional<EngineSnapshot>& snapshot) {
  auto model = StatusLabelModel::fromSnapshot(snapshot);
  if (model == model_) return;
  model_ = std::move(model);
  redraw();
}

QString StatusItem::fallbackToolTip() const {
  // The line break makes this rich text, so a headline such as "A < B" is escaped to keep its
  // characters from being read as markup.
  return QString::fromStdString(model_.headline).toHtmlEscaped() + QStringLiteral("<br>") +
         QString::fromStdString(model_.sentence).toHtmlEscaped();
}

void StatusItem::redraw() {
  QList<QImage> images;
  for (const int side : trayIconSides()) images.append(trayIconImage(model_.dots, side));
  item_->setIcon(images);
  item_->setLabel(model_.text ? QString::fromStdString(*model_.text) : QString());
  item_->setToolTip(QString::fromStdString(model_.headline), QString::fromStdString(model_.sentence));
  if (fallback_) {
    QIcon icon;
    for (const QImage& image : images) icon.addPixmap(QPixmap::fromImage(image));
    fallback_->setIcon(icon);
    fallback_->setToolTip(fallbackToolTip());
  }
}

}  // namespace pulsebay::app
