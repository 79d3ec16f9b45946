#include "views/status_item.hpp"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "views/status_dots_image.hpp"
#include "views/status_notifier_item.hpp"

namespace pulsebay::app {

StatusItem::StatusItem(QDBusConnection bus, QObject* parent)
    : QObject(parent), model_(StatusLabelModel::make(std::nullopt, {})), item_(new StatusNotifierItem(bus, this)) {
  connect(item_, &StatusNotifierItem::activated, this, [this](QPoint at) { Q_EMIT activated(QRect(at, QSize(0, 0))); });
  connect(item_, &StatusNotifierItem::watcherChanged, this, &StatusItem::chooseHost);
  // The colours follow the desktop's palette: draw again when it changes.
  if (auto* application = QCoreApplication::instance()) application->installEventFilter(this);
  redraw();
}

StatusItem::~StatusItem() = default;

void StatusItem::show() {
  if (shown_) return;
  shown_ = true;
  const bool published = item_->publish();
  chooseHost(published && item_->watcherPresent());
}

bool StatusItem::usesFallback() const { return fallback_ != nullptr && fallback_->isVisible(); }

void StatusItem::chooseHost(bool watcherPresent) {
  if (!shown_) return;
  if (watcherPresent) {
    if (fallback_) fallback_->hide();
    return;
  }
  if (!fallback_) {
    fallback_ = new QSystemTrayIcon(this);
    connect(fallback_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason) {
      // An XEmbed tray gives the icon's rectangle; without it the pointer is where the click was.
      const QRect geometry = fallback_->geometry();
      Q_EMIT activated(geometry.isValid() ? geometry : QRect(QCursor::pos(), QSize(0, 0)));
    });
    redraw();
  }
  fallback_->show();
}

void StatusItem::apply(const std::optional<MenuBarSummary>& summary, const HopHealths& hops) {
  auto model = StatusLabelModel::make(summary, hops);
  if (model == model_) return;
  model_ = std::move(model);
  redraw();
}

void StatusItem::redraw() {
  const QPalette palette = QGuiApplication::palette();
  const QImage normal = dotsImage(model_.dots, 1, palette);
  const QImage doubled = dotsImage(model_.dots, 2, palette);
  const QString sentence = QString::fromStdString(model_.sentence);
  item_->setIcon(normal, doubled);
  item_->setLabel(model_.text ? QString::fromStdString(*model_.text) : QString());
  item_->setToolTip(sentence);
  if (fallback_) {
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(normal));
    icon.addPixmap(QPixmap::fromImage(doubled));
    fallback_->setIcon(icon);
    fallback_->setToolTip(sentence.toHtmlEscaped());
  }
}

bool StatusItem::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() &&
      (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)) {
    redraw();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace pulsebay::app
