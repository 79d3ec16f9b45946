#pragma once
// Programs of the desktop started for the user (the notification settings, the browser): each in a
// session of its own with its streams on the null device, created like every child of this program
// without copying it (PidfdProcess), and free to outlive it. Its pidfd is watched from the Qt event
// loop, which reaps it when it ends. Main thread only.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace pulsebay::app::DesktopLaunch {

// Starts `program` (a name looked up on PATH) with `arguments`; false when it isn't found or can't be
// started.
bool start(const QString& program, const QStringList& arguments);

// Opens `url` with the desktop's handler for it (xdg-open); false when that can't be started.
bool openUrl(const QUrl& url);

// While it lives, the web links the views open with QDesktopServices::openUrl go through openUrl
// (Qt would fork the program for them). The program makes one; tests catch links themselves.
class LinkRouting : public QObject {
  Q_OBJECT

 public:
  LinkRouting();
  ~LinkRouting() override;
  LinkRouting(const LinkRouting&) = delete;
  LinkRouting& operator=(const LinkRouting&) = delete;

 public Q_SLOTS:
  void open(const QUrl& url) { openUrl(url); }
};

}  // namespace pulsebay::app::DesktopLaunch
