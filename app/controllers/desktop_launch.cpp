/*
 * Starts desktop programs as separate children and reaps them from the Qt event loop. openUrl() is
 * start() with xdg-open, and a LinkRouting object sends http and https links there while it lives.
 * start() needs a QCoreApplication with a running event loop, or ended children stay unreaped.
 */
#include "controllers/desktop_launch.hpp"

#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QSocketNotifier>
#include <QStandardPaths>

#include "platform/pidfd_process.hpp"

namespace pulsebay::app::DesktopLaunch {

bool start(const QString& program, const QStringList& arguments) {
  const auto path = QStandardPaths::findExecutable(program);
  if (path.isEmpty()) return false;
  std::vector<std::string> list;
  list.reserve(static_cast<std::size_t>(arguments.size()));
  for (const auto& argument : arguments) list.push_back(argument.toStdString());
  PidfdProcess::Setup setup;
  setup.outputFd = -1;
  setup.nullInput = true;
  setup.newSession = true;
  auto child = PidfdProcess::spawn(path.toStdString(), list, setup);
  if (!child) return false;
  // The notifier owns the child until it has ended and is reaped.
  auto* ended = new QSocketNotifier(static_cast<qintptr>(child->fd()), QSocketNotifier::Read,
                                    QCoreApplication::instance());
  QObject::connect(ended, &QSocketNotifier::activated, ended, [ended, child] {
    child->reap();
    // A pidfd stays readable once its process has ended, so the notifier would keep firing until
    // the deferred deletion.
    ended->setEnabled(false);
    ended->deleteLater();
  });
  return true;
}

bool openUrl(const QUrl& url) {
  if (!url.isValid()) return false;
  return start(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

namespace {

constexpr const char* webSchemes[] = {"http", "https"};

}  // namespace

LinkRouting::LinkRouting() {
  // Qt keeps one handler per scheme for the whole process, so a second LinkRouting would replace
  // the first.
  for (const char* scheme : webSchemes) QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

LinkRouting::~LinkRouting() {
  for (const char* scheme : webSchemes) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

}  // namespace pulsebay::app::DesktopLaunch
