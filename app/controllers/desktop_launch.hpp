#pragma once
// Programs of the desktop started for the user (the notification settings, the browser): each in a
// session of its own with its streams on the null device, created like every child of this program
// without copying it (PidfdProcess), and free to outlive it. Its pidfd is watched from the Qt event
// loop, which reaps it when it ends. Main thread only.

#include <QString>
#include <QStringList>
#include <QUrl>

namespace pulsebay::app::DesktopLaunch {

// Starts `program` (a name looked up on PATH) with `arguments`; false when it isn't found or can't be
// started.
bool start(const QString& program, const QStringList& arguments);

// Opens `url` with the desktop's handler for it (xdg-open); false when that can't be started.
bool openUrl(const QUrl& url);

}  // namespace pulsebay::app::DesktopLaunch
