/*
 * Puts the tray item on the session bus and keeps its bus face in step with its state. The setters
 * store a new value and emit a change signal only when it differs; the adaptor relays that signal
 * to the bus, and a panel then reads the properties, which the adaptor fetches from the item.
 * Clicks travel the other way, from a bus call through the adaptor to the item's activated signal.
 * Nothing is reachable from outside until publish has succeeded. The stream operators at the end
 * fix the layout in which pictures and tooltip travel.
 */
#include "views/status_notifier_item.hpp"

#include <unistd.h>

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>

namespace pulsebay::app {

namespace {

// The item's interface on the bus. Properties are read by the panel whenever it is told that
// something changed.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ category)
  Q_PROPERTY(QString Id READ id)
  Q_PROPERTY(QString Title READ title)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(int WindowId READ windowId)
  Q_PROPERTY(QString IconName READ emptyText)
  Q_PROPERTY(pulsebay::app::SniPixmaps IconPixmap READ iconPixmap)
  Q_PROPERTY(QString OverlayIconName READ emptyText)
  Q_PROPERTY(pulsebay::app::SniPixmaps OverlayIconPixmap READ noPixmaps)
  Q_PROPERTY(QString AttentionIconName READ emptyText)
  Q_PROPERTY(pulsebay::app::SniPixmaps AttentionIconPixmap READ noPixmaps)
  Q_PROPERTY(QString AttentionMovieName READ emptyText)
  Q_PROPERTY(pulsebay::app::SniToolTip ToolTip READ toolTip)
  Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
  Q_PROPERTY(QString XAyatanaLabel READ label)
  Q_PROPERTY(QString XAyatanaLabelGuide READ emptyText)
  Q_PROPERTY(uint XAyatanaOrderingIndex READ orderingIndex)

 public:
  // The adaptor is a child of the item: that is how the bus export finds it, and it is deleted
  // along with the item. These connections link signal to signal, so whatever the item emits goes
  // out on the bus under the interface's own signal names.
  explicit StatusNotifierItemAdaptor(StatusNotifierItem* item) : QDBusAbstractAdaptor(item), item_(item) {
    connect(item, &StatusNotifierItem::iconChanged, this, &StatusNotifierItemAdaptor::NewIcon);
    connect(item, &StatusNotifierItem::toolTipChanged, this, &StatusNotifierItemAdaptor::NewToolTip);
    connect(item, &StatusNotifierItem::labelChanged, this, &StatusNotifierItemAdaptor::XAyatanaNewLabel);
  }

  QString category() const { return QStringLiteral("Hardware"); }
  QString id() const { return QStringLiteral("org.pulsebay.Pulsebay"); }
  // The name panels list the item by; it never changes.
  QString title() const { return QStringLiteral("Pulsebay"); }
  QString status() const { return QStringLiteral("Active"); }
  int windowId() const { return 0; }
  // Icon names stay empty because the icon is delivered as pixels through IconPixmap.
  QString emptyText() const { return {}; }
  SniPixmaps iconPixmap() const { return item_->pixmaps(); }
  SniPixmaps noPixmaps() const { return {}; }
  // Hosts read the tooltip's text as markup: the sentence is escaped.
  SniToolTip toolTip() const { return SniToolTip{{}, {}, item_->headline(), item_->sentence().toHtmlEscaped()}; }
  // False tells panels that a plain click should call Activate rather than ask for a menu.
  bool itemIsMenu() const { return false; }
  QString label() const { return item_->label(); }
  uint orderingIndex() const { return 0; }

 public Q_SLOTS:
  void Activate(int x, int y) { item_->activate(x, y); }
  // A middle click and a right click open the panel too: it holds everything the item offers.
  void SecondaryActivate(int x, int y) { item_->activate(x, y); }
  void ContextMenu(int x, int y) { item_->activate(x, y); }
  // Accepted and ignored, so that a panel forwarding the wheel gets a normal reply instead of an
  // unknown-method error.
  void Scroll(int, const QString&) {}

 Q_SIGNALS:
  void NewTitle();
  void NewIcon();
  void NewAttentionIcon();
  void NewOverlayIcon();
  void NewToolTip();
  void NewStatus(const QString& status);
  void XAyatanaNewLabel(const QString& label, const QString& guide);

 private:
  StatusNotifierItem* item_;
};

// QtDBus can only marshal the custom property types once they are registered. The local static
// makes this happen once, however many items are constructed.
void registerTypes() {
  static const bool done = [] {
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();
    return true;
  }();
  (void)done;
}

}  // namespace

SniPixmap sniPixmap(const QImage& image) {
  SniPixmap pixmap;
  if (image.isNull()) return pixmap;
  // Unpremultiplied 32-bit pixels, so that the colour channels read below are the real ones even
  // where alpha is low.
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  pixmap.width = argb.width();
  pixmap.height = argb.height();
  // Four bytes a pixel: a 22 by 22 picture takes 1936. The cast comes first so that the product is
  // not computed in int.
  pixmap.bytes.resize(static_cast<qsizetype>(argb.width()) * argb.height() * 4);
  char* out = pixmap.bytes.data();
  // The channels are written one by one because a QRgb is a number in host order; copying the
  // memory would give B, G, R, A on a little-endian machine. Pixel 0xFF102030 becomes the bytes FF
  // 10 20 30 everywhere.
  for (int y = 0; y < argb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      const QRgb pixel = line[x];
      *out++ = static_cast<char>(qAlpha(pixel));
      *out++ = static_cast<char>(qRed(pixel));
      *out++ = static_cast<char>(qGreen(pixel));
      *out++ = static_cast<char>(qBlue(pixel));
    }
  }
  return pixmap;
}

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
  registerTypes();
  new StatusNotifierItemAdaptor(this);
  static int instance = 0;
  // The process id keeps the name apart from other programs and the counter from other items in
  // this one: the second item of process 4242 ends in "-4242-2".
  serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++instance);
}

StatusNotifierItem::~StatusNotifierItem() {
  if (published_) {
    bus_.unregisterObject(QString::fromLatin1(itemPath));
    bus_.unregisterService(serviceName_);
  }
}

// Repeated calls are harmless once it has succeeded. The object goes up before the name, so
// whoever sees the name already finds the object behind it. If the name is refused the object is
// taken down again, which leaves the state as it was and lets a later call retry.
bool StatusNotifierItem::publish() {
  if (published_) return true;
  if (!bus_.isConnected()) return false;
  if (!bus_.registerObject(QString::fromLatin1(itemPath), this, QDBusConnection::ExportAdaptors)) return false;
  if (!bus_.registerService(serviceName_)) {
    bus_.unregisterObject(QString::fromLatin1(itemPath));
    return false;
  }
  published_ = true;
  // The watch is set up before the first registration, so a watcher that starts in between is
  // still noticed.
  watcherWatch_ = new QDBusServiceWatcher(QString::fromLatin1(watcherService), bus_,
                                          QDBusServiceWatcher::WatchForOwnerChange, this);
  // An empty new owner means the watcher left. When one watcher directly replaces another, the new
  // owner is not empty, so the item registers again and reports true without a false before it.
  connect(watcherWatch_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& newOwner) {
            if (!newOwner.isEmpty()) registerWithWatcher();
            Q_EMIT watcherChanged(!newOwner.isEmpty());
          });
  registerWithWatcher();
  return true;
}

bool StatusNotifierItem::watcherPresent() const {
  if (!bus_.isConnected() || bus_.interface() == nullptr) return false;
  // Asks the bus and waits for the answer; a failed query yields false.
  return bus_.interface()->isServiceRegistered(QString::fromLatin1(watcherService)).value();
}

void StatusNotifierItem::registerWithWatcher() {
  auto call = QDBusMessage::createMethodCall(QString::fromLatin1(watcherService), QString::fromLatin1(watcherPath),
                                             QString::fromLatin1(watcherService),
                                             QStringLiteral("RegisterStatusNotifierItem"));
  call << serviceName_;
  // Sent without waiting and the reply is dropped, so with no watcher running the call simply has
  // no effect.
  bus_.asyncCall(call);
}

void StatusNotifierItem::setIcon(const QList<QImage>& images) {
  SniPixmaps pixmaps;
  for (const QImage& image : images) {
    if (!image.isNull()) pixmaps.append(sniPixmap(image));
  }
  bool same = pixmaps.size() == pixmaps_.size();
  // Height needs no check: with equal width and equal byte count it must be equal too. Width does:
  // 16 by 32 and 32 by 16 both take 2048 bytes. The size test before the loop keeps the index
  // inside both lists.
  for (qsizetype i = 0; same && i < pixmaps.size(); ++i) same = pixmaps[i].bytes == pixmaps_[i].bytes &&
                                                                pixmaps[i].width == pixmaps_[i].width;
  if (same) return;
  pixmaps_ = std::move(pixmaps);
  Q_EMIT iconChanged();
}

void StatusNotifierItem::setLabel(const QString& label) {
  if (label == label_) return;
  label_ = label;
  Q_EMIT labelChanged(label_, QString());
}

void StatusNotifierItem::setToolTip(const QString& headline, const QString& sentence) {
  if (headline == headline_ && sentence == sentence_) return;
  // Both texts are stored before the single signal, so a panel that reads the tooltip in response
  // gets a matching pair.
  headline_ = headline;
  sentence_ = sentence;
  Q_EMIT toolTipChanged();
}

}  // namespace pulsebay::app

using pulsebay::app::SniPixmap;
using pulsebay::app::SniToolTip;

// The order of the fields is the wire signature, (iiay). Reading must follow the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const SniPixmap& pixmap) {
  argument.beginStructure();
  argument << pixmap.width << pixmap.height << pixmap.bytes;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SniPixmap& pixmap) {
  argument.beginStructure();
  argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
  argument.endStructure();
  return argument;
}

// On the wire this is (sa(iiay)ss); the nested pictures use the operator above.
QDBusArgument& operator<<(QDBusArgument& argument, const SniToolTip& toolTip) {
  argument.beginStructure();
  argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.description;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SniToolTip& toolTip) {
  argument.beginStructure();
  argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.description;
  argument.endStructure();
  return argument;
}

#include "status_notifier_item.moc"
