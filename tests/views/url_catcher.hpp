#pragma once
// Receives the addresses the views ask the desktop to open, in place of the browser.

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

namespace pulsebay::test {

class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  explicit UrlCatcher(const QString& scheme) : scheme_(scheme) {
    QDesktopServices::setUrlHandler(scheme_, this, "open");
  }
  ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(scheme_); }

  QList<QUrl> opened;

 public Q_SLOTS:
  void open(const QUrl& url) { opened.append(url); }

 private:
  QString scheme_;
};

}  // namespace pulsebay::test
