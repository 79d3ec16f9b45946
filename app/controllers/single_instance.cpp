#include "controllers/single_instance.hpp"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

namespace pulsebay::app {

namespace {

// The freedesktop application interface, of which a tray program needs only Activate.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

 public:
  explicit ApplicationAdaptor(SingleInstance* instance) : QDBusAbstractAdaptor(instance), instance_(instance) {}

 public Q_SLOTS:
  void Activate(const QVariantMap&) { instance_->activate(); }

 private:
  SingleInstance* instance_;
};

}  // namespace

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
  new ApplicationAdaptor(this);
}

SingleInstance::~SingleInstance() {
  if (owner_) {
    bus_.unregisterObject(QString::fromLatin1(objectPath));
    bus_.unregisterService(QString::fromLatin1(serviceName));
  }
}

SingleInstance::Claim SingleInstance::claim() {
  if (owner_) return Claim::first;
  if (!bus_.isConnected() || bus_.interface() == nullptr) return Claim::noBus;
  // The object first, so that an Activate arriving right after the name is taken finds it.
  if (!bus_.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportAdaptors)) return Claim::noBus;
  const auto reply = bus_.interface()->registerService(QString::fromLatin1(serviceName),
                                                       QDBusConnectionInterface::DontQueueService,
                                                       QDBusConnectionInterface::DontAllowReplacement);
  if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
    owner_ = true;
    return Claim::first;
  }
  bus_.unregisterObject(QString::fromLatin1(objectPath));
  if (!reply.isValid()) return Claim::noBus;
  auto call = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName), QString::fromLatin1(objectPath),
                                             QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
  call << QVariantMap();
  // Our own loop keeps running while we wait, so a call to ourselves is answered too.
  bus_.call(call, QDBus::BlockWithGui, 5000);
  return Claim::another;
}

}  // namespace pulsebay::app

#include "single_instance.moc"
