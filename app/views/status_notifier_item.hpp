#pragma once
// The tray item as a StatusNotifierItem: an object on the session bus that panels (KDE, XFCE, MATE,
// Cinnamon, GNOME with the AppIndicator extension) find through the StatusNotifierWatcher. It
// offers the dots as square pictures at the usual sizes, the short text as a label for panels that
// show labels, the title "Pulsebay", a tooltip (the headline over the sentence), and reports a click
// with the point the panel gives.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

class QDBusServiceWatcher;

namespace pulsebay::app {

// One picture of the icon: width, height and ARGB32 bytes in network byte order.
struct SniPixmap {
  int width = 0;
  int height = 0;
  QByteArray bytes;
};
using SniPixmaps = QList<SniPixmap>;

struct SniToolTip {
  QString iconName;
  SniPixmaps pixmaps;
  QString title;
  QString description;
};

// The picture in the item's wire form; a null image gives an empty list.
SniPixmap sniPixmap(const QImage& image);

class StatusNotifierItem : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";
  static constexpr const char* watcherPath = "/StatusNotifierWatcher";
  static constexpr const char* itemPath = "/StatusNotifierItem";

  explicit StatusNotifierItem(QDBusConnection bus, QObject* parent = nullptr);
  ~StatusNotifierItem() override;

  // Puts the item on the bus under its own name and tells the watcher, now and whenever a watcher
  // appears later. False when the item cannot be put on the bus.
  bool publish();
  // True while a watcher runs on the bus (the item is then shown by the panels).
  bool watcherPresent() const;
  // Tells the watcher about the item (again: a watcher ignores an item it knows).
  void registerWithWatcher();
  const QString& serviceName() const { return serviceName_; }

  // The pictures, one per size; null images are left out.
  void setIcon(const QList<QImage>& images);
  void setLabel(const QString& label);
  // The tooltip: the headline as its title, the sentence as its text (plain text both).
  void setToolTip(const QString& headline, const QString& sentence);

  // Read by the bus adaptor.
  const SniPixmaps& pixmaps() const { return pixmaps_; }
  const QString& label() const { return label_; }
  const QString& headline() const { return headline_; }
  const QString& sentence() const { return sentence_; }

  // From the adaptor: the panel's click, at the point it gives (screen coordinates).
  void activate(int x, int y) { Q_EMIT activated(QPoint(x, y)); }

 Q_SIGNALS:
  void activated(QPoint at);
  // A watcher appeared or went away.
  void watcherChanged(bool present);

  // Relayed by the adaptor as the item's own bus signals.
  void iconChanged();
  void toolTipChanged();
  void labelChanged(const QString& label, const QString& guide);

 private:

  QDBusConnection bus_;
  QString serviceName_;
  QDBusServiceWatcher* watcherWatch_ = nullptr;
  SniPixmaps pixmaps_;
  QString label_;
  QString headline_;
  QString sentence_;
  bool published_ = false;
};

}  // namespace pulsebay::app

Q_DECLARE_METATYPE(pulsebay::app::SniPixmap)
Q_DECLARE_METATYPE(pulsebay::app::SniToolTip)

QDBusArgument& operator<<(QDBusArgument& argument, const pulsebay::app::SniPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, pulsebay::app::SniPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const pulsebay::app::SniToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, pulsebay::app::SniToolTip& toolTip);
