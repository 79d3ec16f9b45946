/*
 * Shows the choice of DNS provider, the cache flush and the custom server list, with the state of
 * the work they start. A controller signal or a new snapshot leads to refreshFromController(),
 * which asks the controller for a display, and showDisplay() sets the widgets from it. Presses go
 * the other way as signals; the constructor that takes a controller connects the select and flush
 * requests to it. Without a controller the view only emits its signals and shows what
 * showDisplay() is given.
 */
#include "views/dns_switcher_view.hpp"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "controllers/dns_controller.hpp"
#include "viewmodels/section_texts.hpp"
#include "views/accessible_roles.hpp"
#include "views/busy_spinner.hpp"
#include "views/custom_dns_editor.hpp"
#include "views/elided_label.hpp"
#include "views/keyboard_focus.hpp"
#include "views/main_thread_task.hpp"
#include "views/provider_picker.hpp"
#include "views/section_style.hpp"

namespace pulsebay::app {

using sectionStyle::qt;
using sectionStyle::Tone;

// The delegated constructor builds the widgets first, so the refresh at the end finds them in
// place. The controller is kept as a plain pointer and must outlive the last apply().
DNSSwitcherView::DNSSwitcherView(DNSController& controller, QWidget* parent) : DNSSwitcherView(parent) {
  controller_ = &controller;
  for (auto signal : {&DNSController::helperStateChanged, &DNSController::switchingChanged,
                      &DNSController::flushingChanged, &DNSController::lastErrorChanged,
                      &DNSController::flushNoticeChanged, &DNSController::customServersChanged,
                      &DNSController::encryptedChanged}) {
    connect(&controller, signal, this, &DNSSwitcherView::refreshFromController);
  }
  // The requests start work on the main thread and return at once; the controller shows progress.
  connect(this, &DNSSwitcherView::selectRequested, &controller, [&controller](const DNSSelection& selection) {
    // The selection is captured by value, as the signal's argument is a reference and the task can
    // go on after the signal returns.
    startOnMainThread(controller, [selection](DNSController& dns) { return dns.select(selection); });
  });
  connect(this, &DNSSwitcherView::flushRequested, &controller, [this, &controller] {
    // The verdict is copied at the press, so a snapshot that arrives during the flush doesn't
    // change it; before the first snapshot it is empty.
    std::optional<Verdict> verdict;
    if (snapshot_) verdict = snapshot_->verdict;
    startOnMainThread(controller, [verdict](DNSController& dns) { return dns.flushCache(verdict); });
  });
  refreshFromController();
}

DNSSwitcherView::DNSSwitcherView(QWidget* parent) : QWidget(parent), focus_(this) {
  // The section's text stands 14 px in; the layout leaves 10, so that a line that takes the focus
  // (the approval) has the ring's room around its text. The picker reaches 2 px beyond the text on
  // each side.
  constexpr int edge = 14 - focusRingRoom;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(edge, 10, edge, 10);
  layout->setSpacing(7);
  // Puts the ring's room back for rows laid out inside the edge: 10 + 4 brings their text to 14 px
  // again.
  const auto inset = [](QLayout* inner) { inner->setContentsMargins(focusRingRoom, 0, focusRingRoom, 0); };

  auto* header = new QHBoxLayout;
  inset(header);
  header->setSpacing(6);
  QLabel* title = sectionStyle::heading(qt(texts::dns), this);
  title->setAccessibleName(QString());
  header->addWidget(title);
  header->addStretch(1);
  layout->addLayout(header);

  picker_ = new ProviderPicker(this);
  picker_->setFixedWidth(ProviderPicker::naturalWidth);
  picker_->setAccessibleDescription(qt(texts::pickerHint));
  layout->addWidget(picker_, 0, Qt::AlignHCenter);

  // The status row: a switch or flush under way on the left, the two actions on the right. What has
  // more to say (the approval, an error, the servers in effect, the flush notice) takes the full-width
  // lines under it, which take room only while one of them shows.
  auto* status = new QHBoxLayout;
  inset(status);
  status->setSpacing(6);
  spinner_ = new BusySpinner(10, this);
  progressText_ = sectionStyle::label(QString(), 11, Tone::secondary, false, this);
  makeFocusStandIn(progressText_);
  // An empty widget that takes the stretch while progressText_ is hidden, as a hidden widget gets
  // no room in a layout; it keeps the two buttons at the right.
  nothing_ = new QWidget(this);
  nothing_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  status->addWidget(spinner_, 0, Qt::AlignVCenter);
  status->addWidget(progressText_, 1);
  status->addWidget(nothing_, 1);
  status->addSpacing(4);
  flush_ = new QToolButton(this);
  flush_->setText(qt(texts::flushCache));
  sectionStyle::makeBorderless(flush_, 12);
  flush_->setAccessibleName(qt(texts::flushCacheName));
  flush_->setAccessibleDescription(qt(texts::flushCacheHint));
  flush_->setToolTip(qt(texts::flushCacheHelp));
  keepFocusRingRoom(flush_);
  custom_ = new QToolButton(this);
  custom_->setText(qt(texts::customButton));
  sectionStyle::makeBorderless(custom_, 12);
  custom_->setAccessibleName(qt(texts::customDNSServers));
  keepFocusRingRoom(custom_);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(14);
  buttons->addWidget(flush_);
  buttons->addWidget(custom_);
  status->addLayout(buttons);
  layout->addLayout(status);

  QWidget* messagesArea = sectionStyle::area(this);
  auto* messages = new QVBoxLayout(messagesArea);
  messages->setContentsMargins(0, 0, 0, 0);
  messages->setSpacing(3);

  approval_ = new QLabel(messagesArea);
  setAccessibleRole(approval_, AccessibleRole::link);
  sectionStyle::makeLink(approval_, QStringLiteral("approve"), qt(texts::approveHelper));
  approval_->setFont(sectionStyle::font(approval_->font(), 11));
  approval_->setWordWrap(true);
  approval_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  approval_->setAccessibleDescription(qt(texts::approveHelperHint));
  keepFocusRingRoom(approval_);
  messages->addWidget(approval_);

  auto* warningRow = new QHBoxLayout;
  inset(warningRow);
  // The 5 px here and the 12 px icon below are repeated in warningIndent, and have to change with
  // it.
  warningRow->setSpacing(5);
  warningIcon_ = new QLabel(messagesArea);
  warningIcon_->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(12, 12));
  warningText_ = sectionStyle::label(QString(), 11, Tone::warning, true, messagesArea);
  setAccessibleRole(warningText_, AccessibleRole::liveMessage);
  warningRow->addWidget(warningIcon_, 0, Qt::AlignTop);
  warningRow->addWidget(warningText_, 1);
  messages->addLayout(warningRow);

  servers_ = new ElidedLabel(Qt::ElideMiddle, messagesArea);
  servers_->setFont(sectionStyle::font(servers_->font(), 11));
  servers_->setContentsMargins(focusRingRoom, 0, focusRingRoom, 0);
  sectionStyle::setTone(servers_, Tone::secondary);
  messages->addWidget(servers_);

  notice_ = sectionStyle::label(QString(), 11, Tone::secondary, true, messagesArea);
  notice_->setContentsMargins(focusRingRoom, 0, focusRingRoom, 0);
  setAccessibleRole(notice_, AccessibleRole::liveMessage);
  messages->addWidget(notice_);
  messages_ = messagesArea;
  layout->addWidget(messagesArea);

  editor_ = new CustomDNSEditor(qt(texts::use), this);
  editor_->hide();

  connect(picker_, &ProviderPicker::chosen, this, [this](DNSProviderID id) {
    if (const auto selection = DNSSwitcher::selectionForPick(id)) Q_EMIT selectRequested(*selection);
  });
  connect(flush_, &QToolButton::clicked, this, &DNSSwitcherView::flushRequested);
  connect(custom_, &QToolButton::clicked, this, &DNSSwitcherView::openEditor);
  connect(approval_, &QLabel::linkActivated, this, &DNSSwitcherView::approveRequested);
  // The editor ends with either used or dismissed, not both: it closes itself before it hands a
  // list over, and leaves dismissed out then. So the flag has to be cleared in both handlers.
  connect(editor_, &CustomDNSEditor::used, this, [this](const std::vector<std::string>& servers) {
    editingCustom_ = false;
    Q_EMIT selectRequested(DNSSelection::custom(servers));
  });
  connect(editor_, &CustomDNSEditor::dismissed, this, [this] { editingCustom_ = false; });

  showDisplay(DNSDisplay{});
}

// Keeps the snapshot, since later controller signals refresh from its network and a flush takes
// its verdict. Without one, the display is asked for with a default network.
void DNSSwitcherView::apply(const std::optional<EngineSnapshot>& snapshot) {
  snapshot_ = snapshot;
  refreshFromController();
}

void DNSSwitcherView::refreshFromController() {
  if (!controller_) return;
  showDisplay(controller_->display(snapshot_ ? snapshot_->network : NetworkSnapshot{}));
}

void DNSSwitcherView::showDisplay(const DNSDisplay& display) {
  status_ = DNSSwitcher::statusItem(display.selection, display.helper, display.switching, display.flushing,
                                    display.error);
  // Only openEditor() reads this, so a refresh while the editor is open leaves the typed text
  // alone.
  editorInitial_ = DNSSwitcher::editorInitial(display.selection);
  const bool enabled = DNSSwitcher::controlsEnabled(display.switching, display.flushing);
  picker_->setSelection(DNSSwitcher::pickerValue(display.selection));

  using Kind = DNSStatusItem::Kind;
  const QString text = QString::fromStdString(status_.text);
  const bool progress = status_.kind == Kind::progress;
  // The controls disable while a switch or flush runs: the focus waits on "Switching…" or
  // "Flushing…" and comes back to the control that started it once they enable again.
  const std::array<QWidget*, 3> controls{picker_, flush_, custom_};
  // Enabling comes before release(), since a disabled widget can't take the focus, and both come
  // before progressText_ is hidden, while it may still hold the focus.
  if (enabled) {
    for (QWidget* control : controls) control->setEnabled(true);
    focus_.release();
  }
  if (progress && progressText_->text() != text) progressText_->setText(text);
  spinner_->setVisible(progress);
  progressText_->setVisible(progress);
  nothing_->setVisible(!progress);
  // The reverse order of the block above: the progress text has its visibility set and is offered
  // the focus before the controls are disabled, as Qt moves the focus away from a widget that is
  // disabled.
  if (!enabled) {
    focus_.hold(progressText_);
    for (QWidget* control : controls) control->setEnabled(false);
  }
  approval_->setVisible(status_.kind == Kind::approval);
  const auto approvalFailure =
      DNSSwitcher::approvalFailure(display.helper, display.switching, display.flushing, display.error);
  // The warning line has two sources: a status of kind warning, which goes first, and an approval
  // failure, which can show beside a status of another kind.
  const bool warns = status_.kind == Kind::warning || approvalFailure.has_value();
  warningIcon_->setVisible(warns);
  showLiveMessage(warningText_,
                  status_.kind == Kind::warning ? text
                  : approvalFailure             ? QString::fromStdString(*approvalFailure)
                                                : QString(),
                  warns);
  servers_->setVisible(status_.kind == Kind::servers);
  QStringList ways;
  for (const auto& way : DNSSwitcher::serversTexts(status_, display.selection)) ways << QString::fromStdString(way);
  servers_->setFullTexts(ways);

  // The notice is dereferenced below on this answer alone, so noticeVisible() must be true only
  // when the display has a notice.
  const bool noticeShown =
      DNSSwitcher::noticeVisible(display.notice, display.helper, display.switching, display.flushing, display.error);
  showLiveMessage(notice_, noticeShown ? QString::fromStdString(*display.notice) : QString(), noticeShown);
  // Without a line to show, the lines take no room (nor the spacing above them).
  messages_->setVisible(status_.kind == Kind::approval || warns || status_.kind == Kind::servers || noticeShown);
  fitMessages();
}

// The lines under the status row are as tall as what they show at the panel's width (340, less the
// section's margins). A minimum height, set here, as their wrapped labels don't ask for it.
namespace {
// With a ring room of 4 this is 340 - 20 = 320 px, and the warning's text gets 320 - 25 = 295.
constexpr int messagesWidth = 340 - 2 * (14 - focusRingRoom);
constexpr int warningIndent = 2 * focusRingRoom + 12 + 5;  // the row's insets, the icon and the space after it
}  // namespace

// Adds up the heights of the lines that show, with the spacing before each but the first: lines of
// 15 and 30 px need 48 with a spacing of 3. isVisibleTo() tells whether a line would show once the
// section does, so the sum also holds before the panel opens; call this after the visibilities are
// set.
void DNSSwitcherView::fitMessages() {
  const int spacing = messages_->layout()->spacing();
  int needed = 0;
  int shown = 0;
  const auto add = [&](int height) { needed += height + (shown++ > 0 ? spacing : 0); };
  if (approval_->isVisibleTo(this)) add(approval_->heightForWidth(messagesWidth));
  if (warningText_->isVisibleTo(this)) add(warningText_->heightForWidth(messagesWidth - warningIndent));
  if (servers_->isVisibleTo(this)) add(servers_->sizeHint().height());
  if (notice_->isVisibleTo(this)) add(notice_->heightForWidth(messagesWidth));
  if (messages_->minimumHeight() != needed) messages_->setMinimumHeight(needed);
}

// Follows the status alone: an approval failure or a flush notice that shows as well is not what
// it returns, and a status of kind none gives null.
QWidget* DNSSwitcherView::statusWidget() const {
  switch (status_.kind) {
    case DNSStatusItem::Kind::progress: return progressText_;
    case DNSStatusItem::Kind::approval: return approval_;
    case DNSStatusItem::Kind::warning: return warningText_;
    case DNSStatusItem::Kind::servers: return servers_;
    case DNSStatusItem::Kind::none: break;
  }
  return nullptr;
}

// No widget to keep clear is passed, so the popover opens above the button unless it would leave
// the top of the screen.
void DNSSwitcherView::openEditor() {
  editingCustom_ = true;
  editor_->open(editorInitial_, custom_);
}

// A new font changes how the lines wrap and so their heights, which would otherwise be measured
// again only at the next showDisplay().
void DNSSwitcherView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (sectionStyle::isThemeChange(event)) sectionStyle::restyle(this);
  if (event->type() == QEvent::FontChange) fitMessages();
}

}  // namespace pulsebay::app
