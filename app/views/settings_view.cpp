/*
 * Builds the settings page and keeps its controls in step with the controllers behind them. The
 * constructor lays out the sections once and connects them; after that each refresh method reads
 * its controller and writes the result to the widgets. A user's request goes to the controller,
 * and the switch is then set from what the controller reports, not from the click. Showing the
 * page runs appear, which clears leftovers of the last visit and reads everything again. The
 * controllers are held by reference, so they must outlive the page.
 */
#include "views/settings_view.hpp"

#include <QDesktopServices>
#include <QFrame>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QKeyEvent>
#include <QShowEvent>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include "controllers/dns_controller.hpp"
#include "controllers/launch_at_login.hpp"
#include "controllers/notifier.hpp"
#include "controllers/updater.hpp"
#include "viewmodels/section_texts.hpp"
#include "viewmodels/settings_model.hpp"
#include "views/custom_dns_editor.hpp"
#include "views/main_thread_task.hpp"
#include "views/keyboard_focus.hpp"
#include "views/section_style.hpp"
#include "views/toggle_switch.hpp"
#include "views/accessible_roles.hpp"

namespace pulsebay::app {

namespace {

using sectionStyle::qt;
using sectionStyle::Tone;

QLabel* note(const QString& text, QWidget* parent) { return sectionStyle::label(text, 11, Tone::secondary, true, parent); }

QLabel* text(const QString& value, QWidget* parent) {
  return sectionStyle::label(value, 13, Tone::primary, false, parent);
}

QVBoxLayout* section(QVBoxLayout* sections) {
  auto* layout = new QVBoxLayout;
  layout->setSpacing(4);
  sections->addLayout(layout);
  return layout;
}

// Title, a flexible space and the switch; the switch's accessible name is the title.
ToggleSwitch* switchRow(QVBoxLayout* into, std::string_view title, QWidget* parent) {
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  row->addWidget(text(qt(title), parent));
  row->addStretch(1);
  auto* toggle = new ToggleSwitch(qt(title), parent);
  row->addWidget(toggle);
  into->addLayout(row);
  return toggle;
}

// The desktop's notification settings can be opened: its settings program is installed.
bool notificationSettingsFound() {
  // The command depends on the desktop named in the environment. The empty check comes first
  // because constFirst needs a list with an entry; findExecutable then returns an empty path if
  // the program is not on the search path.
  const QStringList command = Notifier::settingsCommand(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
  return !command.isEmpty() && !QStandardPaths::findExecutable(command.constFirst()).isEmpty();
}

// The notes' width: the page's (the panel's), less the sections' margins.
constexpr int noteWidth = 340 - 2 * 14;

// A note that comes and goes with its text, shown whole however long its words.
void showNote(QLabel* note, const QString& text, bool shown) {
  // The width is 340 - 2 * 14 = 312 px: a file path wider than that gets break points, shorter
  // words are left as they are. The label's own font is measured, so the font must be set before
  // this call.
  note->setText(sectionStyle::breakable(text, note->fontMetrics(), noteWidth));
  note->setVisible(shown);
}

// An absent text empties the note and hides it, so callers can pass an optional error straight
// through and an old message goes away by itself.
void showNote(QLabel* note, const std::optional<std::string>& text) {
  showNote(note, QString::fromStdString(text.value_or(std::string())), text.has_value());
}

QPushButton* smallButton(std::string_view title, QWidget* parent) {
  auto* button = new QPushButton(qt(title), parent);
  sectionStyle::makeSmall(button);
  return button;
}

}  // namespace

SettingsView::SettingsView(DNSController& dns, Notifier& notifier, Updater& updater, LaunchAtLogin& launchAtLogin,
                           QWidget* parent)
    : QWidget(parent), dns_(dns), notifier_(notifier), updater_(updater), launchAtLogin_(launchAtLogin) {
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(14, 12, 14, 10);
  header->addWidget(sectionStyle::label(qt(texts::settings), 15, Tone::primary, false, this, QFont::DemiBold));
  header->addStretch(1);
  // The local name is there for the lambda below that opens the editor, which captures the button
  // by value.
  auto* done = done_ = new QPushButton(qt(texts::done), this);
  sectionStyle::makeSmall(done);
  header->addWidget(done);
  page->addLayout(header);
  connect(done, &QPushButton::clicked, this, &SettingsView::closeRequested);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setFixedHeight(1);
  sectionStyle::setTone(divider, Tone::tertiary);
  page->addWidget(divider);

  auto* sections = new QVBoxLayout;
  sections->setContentsMargins(14, 14, 14, 14);
  sections->setSpacing(14);
  page->addLayout(sections);
  // Starts empty and hidden, and appears only when setSettingsFileNotice is given a text.
  settingsFile_ = note(QString(), this);
  settingsFile_->hide();
  sections->addWidget(settingsFile_);

  // Launch at login
  QVBoxLayout* launch = section(sections);
  launch_ = switchRow(launch, texts::launchAtLogin, this);
  loginError_ = note(QString(), this);
  launch->addWidget(loginError_);
  connect(launch_, &ToggleSwitch::requested, this, &SettingsView::setLaunchAtLogin);

  // Notifications
  QVBoxLayout* notices = section(sections);
  notifications_ = switchRow(notices, texts::notifications, this);
  notificationsError_ = note(QString(), this);
  notices->addWidget(notificationsError_);
  notices->addWidget(note(qt(texts::notificationsNote), this));
  blocked_ = note(qt(texts::notificationsBlocked), this);
  notices->addWidget(blocked_);
  unavailable_ = note(qt(texts::notificationsUnavailable), this);
  notices->addWidget(unavailable_);
  openNotifications_ = smallButton(texts::openNotificationSettings, this);
  notices->addWidget(openNotifications_, 0, Qt::AlignLeft);
  // Turning off takes effect at once, but turning on has to ask for permission first, and the
  // answer may come later. Until then the switch is put back to the notifier's present state;
  // enabledChanged moves it when that state changes.
  connect(notifications_, &ToggleSwitch::requested, this, [this](bool on) {
    refreshNotifications();  // the switch follows the notifier's answer
    if (!on) {
      notifier_.setEnabled(false);
    } else {
      startOnMainThread(notifier_, [](Notifier& notifier) { return notifier.requestPermission(); });
    }
  });
  connect(openNotifications_, &QPushButton::clicked, this, [this] { notifier_.openSystemSettings(); });
  connect(&notifier_, &Notifier::enabledChanged, this, &SettingsView::refreshNotifications);
  connect(&notifier_, &Notifier::blockedBySystemChanged, this, &SettingsView::refreshNotifications);
  connect(&notifier_, &Notifier::serverMissingChanged, this, &SettingsView::refreshNotifications);
  connect(&notifier_, &Notifier::saveErrorChanged, this, &SettingsView::refreshNotifications);

  // Custom DNS servers
  QVBoxLayout* custom = section(sections);
  auto* customRow = new QHBoxLayout;
  customRow->setSpacing(6);
  customRow->addWidget(text(qt(texts::customDNSServers), this));
  customRow->addStretch(1);
  custom_ = smallButton(texts::addCustom, this);
  customRow->addWidget(custom_);
  custom->addLayout(customRow);
  customNote_ = note(QString(), this);
  custom->addWidget(customNote_);
  customNotice_ = note(QString(), this);
  custom->addWidget(customNotice_);
  customSaveError_ = note(QString(), this);
  custom->addWidget(customSaveError_);
  editor_ = new CustomDNSEditor(qt(texts::save), this);
  editor_->hide();
  // The editor starts from the saved list, or from an empty one if nothing has been saved. The
  // list is read at the click, so it includes changes made since the page was built.
  connect(custom_, &QPushButton::clicked, this,
          [this, done] {
            editor_->open(dns_.customServers().value_or(std::vector<std::string>{}), custom_, done);
          });
  connect(editor_, &CustomDNSEditor::used, this, &SettingsView::saveCustomList);
  connect(&dns_, &DNSController::customServersChanged, this, &SettingsView::refreshDNS);
  connect(&dns_, &DNSController::saveErrorChanged, this, &SettingsView::refreshDNS);
  connect(&dns_, &DNSController::helperStateChanged, this, &SettingsView::refreshDNS);

  // DNS helper
  helperSection_ = new QWidget(this);
  auto* helper = new QVBoxLayout(helperSection_);
  helper->setContentsMargins(0, 0, 0, 0);
  helper->setSpacing(4);
  helper->addWidget(text(qt(texts::dnsHelper), helperSection_));
  helper->addWidget(note(qt(texts::dnsHelperNote), helperSection_));
  QPushButton* approve = smallButton(texts::approveHelperButton, helperSection_);
  helper->addWidget(approve, 0, Qt::AlignLeft);
  sections->addWidget(helperSection_);
  connect(approve, &QPushButton::clicked, this, &SettingsView::approveHelperRequested);

  // Updates
  QVBoxLayout* updates = section(sections);
  updates->addWidget(text(qt(texts::updates), this));
  updateReason_ = note(QString(), this);
  updates->addWidget(updateReason_);
  updateControls_ = new QWidget(this);
  auto* controls = new QVBoxLayout(updateControls_);
  controls->setContentsMargins(0, 0, 0, 0);
  controls->setSpacing(4);
  automatic_ = switchRow(controls, texts::checkAutomatically, updateControls_);
  auto* statusRow = new QHBoxLayout;
  updateStatus_ = note(QString(), updateControls_);
  statusRow->addWidget(updateStatus_, 1);
  updateButton_ = smallButton(texts::checkNow, updateControls_);
  statusRow->addWidget(updateButton_, 0, Qt::AlignTop);
  controls->addLayout(statusRow);
  updates->addWidget(updateControls_);
  // Updates come from the system's packages: there is no updater to ask, so the switch and the
  // button only ever show the updater's flags.
  connect(automatic_, &ToggleSwitch::requested, this, &SettingsView::refreshUpdates);
  // The four signals share one type, which lets a single loop connect them; a signal with other
  // parameters would need its own connect.
  for (auto signal : {&Updater::canCheckChanged, &Updater::automaticallyChecksChanged, &Updater::offReasonChanged,
                      &Updater::availableChanged}) {
    connect(&updater_, signal, this, &SettingsView::refreshUpdates);
  }

  // About
  QVBoxLayout* about = section(sections);
  about->addWidget(text(qt(texts::about), this));
  auto* aboutRow = new QHBoxLayout;
  aboutRow->setSpacing(6);
  version_ = note(QString::fromStdString(SettingsModel::versionText(PULSEBAY_VERSION, PULSEBAY_BUILD)), this);
  // Notes wrap by default, but this one shares its row with the dot and the link and should stay
  // on one line.
  version_->setWordWrap(false);
  aboutRow->addWidget(version_);
  QLabel* dot = sectionStyle::label(QStringLiteral("\u00B7"), 11, Tone::tertiary, false, this);
  setAccessibleRole(dot, AccessibleRole::decoration);
  aboutRow->addWidget(dot);
  auto* link = new QLabel(this);
  setAccessibleRole(link, AccessibleRole::link);
  sectionStyle::makeLink(link, qt(texts::aboutLinkURL), qt(texts::aboutLinkTitle));
  link->setFont(sectionStyle::font(link->font(), 11));
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  keepFocusRingRoom(link);
  // The label does not open external links itself, which is why it emits linkActivated and the
  // address is opened here.
  connect(link, &QLabel::linkActivated, this, [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
  aboutRow->addWidget(link);
  aboutRow->addStretch(1);
  about->addLayout(aboutRow);
  // Takes up spare height, so the sections stay together at the top when the page is taller than
  // they need.
  sections->addStretch(1);

  // The signals connected above report changes only, so the starting state has to be read once
  // here.
  refreshLaunch();
  refreshNotifications();
  refreshDNS();
  refreshUpdates();
}

// Only stored: nothing on the page shows it, and saveCustomList reads it when a list is saved.
void SettingsView::setNetwork(const std::optional<NetworkSnapshot>& network) { network_ = network; }

void SettingsView::appear() {
  // Cleared before refreshLaunch, which would otherwise show the error from an earlier visit
  // again.
  loginErrorText_.reset();
  editor_->hide();
  startOnMainThread(notifier_, [](Notifier& notifier) { return notifier.refresh(); });
  dns_.refresh();
  // These show what the controllers know now. What the refreshes started above find out later
  // arrives through the controllers' signals.
  refreshLaunch();
  refreshNotifications();
  refreshDNS();
  refreshUpdates();
}

void SettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A spontaneous show comes from the window system, for example when a minimised window is
  // restored. The page was not opened anew then, and appear would close an editor the user is
  // still working in.
  if (!event->spontaneous()) appear();
}

// Escape is "Done", as long as nothing inside the page took the key for itself.
void SettingsView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    Q_EMIT closeRequested();
    // Returning without the base class leaves the event accepted, so the same key press does not
    // travel on to the parent widget.
    return;
  }
  QWidget::keyPressEvent(event);
}

void SettingsView::saveCustomList(const std::vector<std::string>& servers) {
  std::optional<DNSSelection> inEffect;
  // The selection in effect can be worked out only from a network snapshot. Without one it stays
  // absent, and saveSwitches decides on that basis whether saving also switches to the list.
  if (network_) inEffect = dns_.display(*network_).selection;
  // One of two paths runs: select puts the new list into effect and keeps it as well, while
  // saveCustomServers only keeps it. The lambda copies the list, since the reference may no longer
  // be valid if the task runs on after this call.
  if (SettingsModel::saveSwitches(inEffect)) {
    // The controller keeps the list even when a switch already runs and this one is ignored.
    startOnMainThread(dns_, [servers](DNSController& dns) { return dns.select(DNSSelection::custom(servers)); });
    return;
  }
  dns_.saveCustomServers(servers);
}

void SettingsView::setSettingsFileNotice(const std::optional<std::string>& notice) {
  showNote(settingsFile_, notice);
}

void SettingsView::setLaunchAtLogin(bool on) {
  // The call returns an error or nothing. Success also clears an earlier message, and
  // refreshLaunch then reads the real state, so after a failed attempt the switch shows what is in
  // force and the note says why.
  const auto error = launchAtLogin_.setEnabled(on);
  if (error) {
    loginErrorText_ = SettingsModel::loginErrorText(*error);
  } else {
    loginErrorText_.reset();
  }
  refreshLaunch();
}

void SettingsView::refreshLaunch() {
  launch_->setOn(launchAtLogin_.isEnabled());
  showNote(loginError_, loginErrorText_);
}

void SettingsView::refreshNotifications() {
  notifications_->setOn(notifier_.enabled());
  showNote(notificationsError_, notifier_.saveErrorText(), notifier_.saveError().has_value());
  // Without a server there is nothing to allow in the desktop's settings: the page says so instead.
  const bool missing = notifier_.serverMissing();
  unavailable_->setVisible(missing);
  // Off, the switch can't do anything then (turning it on needs a server; off still works): disabled,
  // and the reason is what a screen reader adds to it.
  const bool canAct = !missing || notifier_.enabled();
  notifications_->setEnabled(canAct);
  setAccessibleDescriptionIfChanged(notifications_, canAct ? QString() : unavailable_->text());
  // A missing server takes precedence, so the blocked note and the unavailable note are never
  // shown together. The button also needs a settings program to open.
  blocked_->setVisible(notifier_.blockedBySystem() && !missing);
  openNotifications_->setVisible(notifier_.blockedBySystem() && !missing && notificationSettingsFound());
}

void SettingsView::refreshDNS() {
  const auto& saved = dns_.customServers();
  custom_->setText(qt(SettingsModel::customButtonTitle(saved)));
  customNote_->setText(QString::fromStdString(SettingsModel::customNote(saved)));
  // Each message has its own label, so a notice about the saved list and an error from saving can
  // stand side by side. Either one hides when its text is absent.
  showNote(customNotice_, dns_.customServersNotice());
  showNote(customSaveError_, dns_.saveError());
  helperSection_->setVisible(SettingsModel::showsHelperSection(dns_.helperState()));
}

void SettingsView::refreshUpdates() {
  const UpdatesSectionModel model =
      SettingsModel::updates(updater_.offReason(), updater_.available(), updater_.automaticallyChecks(),
                             updater_.canCheck());
  // The reason and the controls exclude each other: with a reason only the note is visible,
  // without one only the controls. The hidden controls are still kept up to date below.
  showNote(updateReason_, model.offReason);
  updateControls_->setVisible(!model.offReason);
  // Set from the updater's flag, which also undoes the user's own request, as that signal leads
  // straight here.
  automatic_->setOn(updater_.automaticallyChecks());
  updateStatus_->setText(QString::fromStdString(model.status));
  updateButton_->setText(QString::fromStdString(model.buttonTitle));
  updateButton_->setEnabled(model.buttonEnabled);
}

void SettingsView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Labels placed directly on the page take their colours from the page's palette, which is
  // already the new one when this event arrives.
  if (sectionStyle::isThemeChange(event)) sectionStyle::restyle(this);
}

}  // namespace pulsebay::app
