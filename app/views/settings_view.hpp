#pragma once
// The settings page of the panel: launch at login, notifications, the saved custom DNS servers, the
// DNS helper when it needs attention, software updates, and the version. Switches show what the
// controllers report, never what was clicked: a click is a request, and the switch follows the
// answer.

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "model/network_snapshot.hpp"

class QLabel;
class QPushButton;

namespace pulsebay::app {

class CustomDNSEditor;
class DNSController;
class LaunchAtLogin;
class Notifier;
class ToggleSwitch;
class Updater;

class SettingsView : public QWidget {
  Q_OBJECT
 public:
  SettingsView(DNSController& dns, Notifier& notifier, Updater& updater, LaunchAtLogin& launchAtLogin,
               QWidget* parent = nullptr);

  // The current network (absent without a snapshot), given again with every snapshot: saving a
  // custom list switches to it only while the network of that moment uses the saved list.
  void setNetwork(const std::optional<NetworkSnapshot>& network);
  const std::optional<NetworkSnapshot>& network() const { return network_; }
  // Starts the page afresh and re-reads what may have changed elsewhere; run each time it is shown.
  void appear();
  // Saves a custom list as the page's editor does.
  void saveCustomList(const std::vector<std::string>& servers);
  // The settings file found damaged at start, naming the copy it is kept as; absent: no line.
  void setSettingsFileNotice(const std::optional<std::string>& notice);

  ToggleSwitch* launchSwitch() const { return launch_; }
  QLabel* loginErrorLabel() const { return loginError_; }
  ToggleSwitch* notificationsSwitch() const { return notifications_; }
  QLabel* blockedLabel() const { return blocked_; }
  QLabel* notificationsErrorLabel() const { return notificationsError_; }
  QLabel* unavailableLabel() const { return unavailable_; }
  QLabel* customSaveErrorLabel() const { return customSaveError_; }
  QLabel* settingsFileLabel() const { return settingsFile_; }
  QPushButton* notificationSettingsButton() const { return openNotifications_; }
  QPushButton* customButton() const { return custom_; }
  QPushButton* doneButton() const { return done_; }
  QLabel* customNoteLabel() const { return customNote_; }
  QLabel* customNoticeLabel() const { return customNotice_; }
  QWidget* helperSection() const { return helperSection_; }
  QWidget* updatesControls() const { return updateControls_; }
  QLabel* updatesStatusLabel() const { return updateStatus_; }
  QLabel* updatesReasonLabel() const { return updateReason_; }
  QPushButton* updatesButton() const { return updateButton_; }
  QLabel* versionLabel() const { return version_; }
  CustomDNSEditor* editor() const { return editor_; }

 Q_SIGNALS:
  void closeRequested();
  // The helper waits for the administrator's approval and the user asked to give it.
  void approveHelperRequested();

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void setLaunchAtLogin(bool on);
  void refreshLaunch();
  void refreshNotifications();
  void refreshDNS();
  void refreshUpdates();

  DNSController& dns_;
  Notifier& notifier_;
  Updater& updater_;
  LaunchAtLogin& launchAtLogin_;
  std::optional<NetworkSnapshot> network_;
  std::optional<std::string> loginErrorText_;

  ToggleSwitch* launch_;
  QLabel* loginError_;
  ToggleSwitch* notifications_;
  QLabel* blocked_;
  QLabel* notificationsError_;
  QLabel* unavailable_;
  QPushButton* openNotifications_;
  QPushButton* done_;
  QPushButton* custom_;
  QLabel* customNote_;
  QLabel* customNotice_;
  QLabel* customSaveError_;
  QLabel* settingsFile_;
  QWidget* helperSection_;
  QLabel* updateReason_;
  QWidget* updateControls_;
  ToggleSwitch* automatic_;
  QLabel* updateStatus_;
  QPushButton* updateButton_;
  QLabel* version_;
  CustomDNSEditor* editor_;
};

}  // namespace pulsebay::app
