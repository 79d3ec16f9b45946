// The panel's controls to a keyboard and a screen reader, in-process: roles, names and states of the
// accessible interfaces, the Tab order, the arrows of the provider picker, and where focus goes when
// the focused control hides or disables.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "controllers/dns_controller.hpp"
#include "viewmodels/provider_picker_model.hpp"
#include "views/accessible_roles.hpp"
#include "views/dns_switcher_view.hpp"
#include "views/keyboard_focus.hpp"
#include "views/provider_picker.hpp"

namespace pulsebay::app {
namespace {

QAccessibleInterface* accessible(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

// A window with a field before and after the picker, shown and active so that Tab moves focus.
struct PickerWindow {
  PickerWindow() {
    auto* layout = new QVBoxLayout(&window);
    before = new QLineEdit(&window);
    picker = new ProviderPicker(&window);
    after = new QLineEdit(&window);
    layout->addWidget(before);
    layout->addWidget(picker);
    layout->addWidget(after);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  QWidget* focused() const { return QApplication::focusWidget(); }

  QWidget window;
  QLineEdit* before;
  ProviderPicker* picker;
  QLineEdit* after;
};

TEST(ProviderPickerKeyboard, OneGroupOfRadioButtonsNamedDNSServer) {
  ProviderPicker picker;
  picker.setSelection(DNSProviderID::google);
  QAccessibleInterface* group = accessible(&picker);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->role(), QAccessible::Grouping);
  EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("DNS server"));
  int checked = 0;
  for (int i = 0; picker.segment(i); ++i) {
    QAccessibleInterface* segment = accessible(picker.segment(i));
    EXPECT_EQ(segment->role(), QAccessible::RadioButton) << i;
    EXPECT_EQ(segment->text(QAccessible::Name), picker.segment(i)->text().replace(QStringLiteral("&&"), QStringLiteral("&")));
    EXPECT_TRUE(segment->state().checkable);
    checked += segment->state().checked ? 1 : 0;
    ASSERT_NE(segment->actionInterface(), nullptr);
    EXPECT_TRUE(segment->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  }
  EXPECT_EQ(checked, 1);
  // A press through the screen reader is a click: a request, the choice in effect stays.
  std::vector<DNSProviderID> chosen;
  QObject::connect(&picker, &ProviderPicker::chosen, [&](DNSProviderID id) { chosen.push_back(id); });
  const int other = picker.shownSegment() == 1 ? 2 : 1;
  accessible(picker.segment(other))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(chosen, std::vector<DNSProviderID>{*ProviderPickerModel::providerAt(other)});
  EXPECT_FALSE(picker.segment(other)->isChecked());
}

TEST(ProviderPickerKeyboard, TabEntersAtTheCheckedSegmentAndArrowsMoveWithoutChoosing) {
  PickerWindow w;
  w.picker->setSelection(DNSProviderID::quad9);
  const int checked = w.picker->shownSegment();
  ASSERT_GT(checked, 0);
  QSignalSpy chosen(w.picker, &ProviderPicker::chosen);

  w.before->setFocus();
  QTest::keyClick(w.before, Qt::Key_Tab);
  ASSERT_EQ(w.focused(), w.picker->segment(checked));

  QTest::keyClick(w.focused(), Qt::Key_Right);
  EXPECT_EQ(w.focused(), w.picker->segment(checked + 1));
  QTest::keyClick(w.focused(), Qt::Key_Left);
  QTest::keyClick(w.focused(), Qt::Key_Up);
  EXPECT_EQ(w.focused(), w.picker->segment(checked - 1));
  EXPECT_EQ(chosen.count(), 0);
  EXPECT_EQ(w.picker->shownSegment(), checked);

  // Left from the first wraps to the last.
  for (int i = 0; i < checked; ++i) QTest::keyClick(w.focused(), Qt::Key_Left);
  int last = 0;
  while (w.picker->segment(last + 1)) ++last;
  EXPECT_EQ(w.focused(), w.picker->segment(last));

  // Tab leaves the group in one step, Shift+Tab comes back to the focused segment.
  QTest::keyClick(w.focused(), Qt::Key_Tab);
  EXPECT_EQ(w.focused(), w.after);
  QTest::keyClick(w.after, Qt::Key_Backtab);
  EXPECT_EQ(w.focused(), w.picker->segment(checked));
  QTest::keyClick(w.focused(), Qt::Key_Backtab);
  EXPECT_EQ(w.focused(), w.before);
}

TEST(ProviderPickerKeyboard, SpaceReturnAndEnterAskForTheFocusedSegment) {
  PickerWindow w;
  w.picker->setSelection(DNSProviderID::cloudflare);
  QSignalSpy chosen(w.picker, &ProviderPicker::chosen);
  QToolButton* focused = w.picker->segment(w.picker->shownSegment());
  focused->setFocus();
  QTest::keyClick(focused, Qt::Key_Right);
  QWidget* next = w.focused();
  ASSERT_NE(next, focused);
  QTest::keyClick(next, Qt::Key_Space);
  QTest::keyClick(next, Qt::Key_Return);
  QTest::keyClick(next, Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_EQ(chosen.count(), 3);
  // The choice in effect moves only when the owner says so.
  EXPECT_EQ(w.picker->segment(w.picker->shownSegment()), focused);
}

// A column of controls as the panel has them; `late` is made last but shown first.
struct Column {
  Column() {
    auto* layout = new QVBoxLayout(&root);
    field = new QLineEdit(&root);
    action = new QPushButton(QStringLiteral("Run"), &root);
    toggle = new QCheckBox(QStringLiteral("Notify"), &root);
    second = new QPushButton(QStringLiteral("Copy"), &root);
    late = new QLineEdit(&root);
    layout->addWidget(late);
    layout->addWidget(field);
    layout->addWidget(action);
    layout->addWidget(toggle);
    layout->addWidget(second);
    focus = new KeyboardFocus(&root);
    root.show();
    root.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&root));
  }
  QWidget root;
  QLineEdit* field;
  QPushButton* action;
  QCheckBox* toggle;
  QPushButton* second;
  QLineEdit* late;
  KeyboardFocus* focus;
};

TEST(KeyboardFocus, TabOrderFollowsTheLayoutNotTheOrderOfMaking) {
  Column c;
  EXPECT_EQ(focusOrder(&c.root), (std::vector<QWidget*>{c.late, c.field, c.action, c.toggle, c.second}));
  c.late->setFocus();
  std::vector<QWidget*> walked{QApplication::focusWidget()};
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    walked.push_back(QApplication::focusWidget());
  }
  EXPECT_EQ(walked, focusOrder(&c.root));
}

TEST(KeyboardFocus, ReturnAndEnterPressButtonsAsSpaceDoes) {
  Column c;
  QSignalSpy clicked(c.action, &QPushButton::clicked);
  c.action->setFocus();
  QTest::keyClick(c.action, Qt::Key_Return);
  QTest::keyClick(c.action, Qt::Key_Enter, Qt::KeypadModifier);
  QTest::keyClick(c.action, Qt::Key_Space);
  EXPECT_EQ(clicked.count(), 3);
}

// The focused control hides or disables: focus goes to the nearest control that is no action
// button, never to nothing and never onto a button a following Space would press.
TEST(KeyboardFocus, FocusLeavingAControlSkipsActionButtons) {
  struct Case {
    const char* what;
    bool hide;
  };
  for (const Case& test : {Case{"disabled", false}, Case{"hidden", true}}) {
    const auto takeAway = [&](QWidget* widget) {
      if (test.hide) {
        widget->hide();
      } else {
        widget->setEnabled(false);
      }
      QCoreApplication::processEvents();
    };
    Column c;
    c.toggle->setFocus();
    takeAway(c.toggle);
    EXPECT_EQ(QApplication::focusWidget(), c.field) << test.what;

    // The field goes too: the one above it is nearest.
    takeAway(c.field);
    EXPECT_EQ(QApplication::focusWidget(), c.late) << test.what;
  }
}

TEST(KeyboardFocus, APickerDisabledWhileChoosingKeepsFocusNearby) {
  QWidget root;
  auto* layout = new QVBoxLayout(&root);
  auto* field = new QLineEdit(&root);
  auto* picker = new ProviderPicker(&root);
  auto* flush = new QPushButton(QStringLiteral("Flush"), &root);
  layout->addWidget(field);
  layout->addWidget(picker);
  layout->addWidget(flush);
  KeyboardFocus focus(&root);
  root.show();
  root.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
  picker->setSelection(DNSProviderID::google);
  picker->segment(picker->shownSegment())->setFocus();
  picker->setEnabled(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), field);
}

// A result or error line is an alert named by its text, so that a screen reader speaks it.
TEST(LiveMessage, AnAlertNamedByWhatItShows) {
  QWidget parent;
  auto* label = new QLabel(&parent);
  setAccessibleRole(label, AccessibleRole::liveMessage);
  showLiveMessage(label, QStringLiteral("Couldn't switch DNS"), true);
  QAccessibleInterface* face = accessible(label);
  EXPECT_EQ(face->role(), QAccessible::AlertMessage);
  EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Couldn't switch DNS"));
  showLiveMessage(label, QString(), false);
  EXPECT_TRUE(label->isHidden());
}

// A label holding a link is a link, pressed as a click; Tab and Shift+Tab leave it both ways.
TEST(LinkLabel, ALinkThatTabLeavesBothWays) {
  Column c;
  auto* link = new QLabel(&c.root);
  setAccessibleRole(link, AccessibleRole::link);
  link->setTextFormat(Qt::RichText);
  link->setText(QStringLiteral("<a href=\"https://example.org/\">example.org</a>"));
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  c.root.layout()->addWidget(link);
  auto* last = new QLineEdit(&c.root);
  c.root.layout()->addWidget(last);
  link->show();
  last->show();
  c.focus->update();

  QAccessibleInterface* face = accessible(link);
  EXPECT_EQ(face->role(), QAccessible::Link);
  EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("example.org"));
  QStringList opened;
  QObject::connect(link, &QLabel::linkActivated, [&](const QString& url) { opened << url; });
  face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.org/")});

  link->setFocus(Qt::TabFocusReason);
  QTest::keyClick(link, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), c.second);
  link->setFocus(Qt::TabFocusReason);
  QTest::keyClick(link, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), last);
}

// The line asking for the helper's approval is a link that Return, keypad Enter and Space press as a
// click does; other keys and modified ones leave it alone.
TEST(LinkLabel, TheApprovalLineIsPressedFromTheKeyboard) {
  DNSSwitcherView view;
  DNSDisplay waiting;
  waiting.selection = DNSSelection::router();
  waiting.helper = HelperState::requiresApproval();
  view.showDisplay(waiting);
  view.QWidget::show();
  QWidget* approval = view.statusWidget();
  ASSERT_NE(approval, nullptr);
  EXPECT_EQ(accessible(approval)->role(), QAccessible::Link);
  EXPECT_EQ(accessible(approval)->text(QAccessible::Name), QStringLiteral("Approve Pulsebay's helper to switch DNS \u203A"));
  EXPECT_TRUE(approval->focusPolicy() & Qt::TabFocus);

  QSignalSpy approve(&view, &DNSSwitcherView::approveRequested);
  struct Press {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int presses;
  };
  const Press keys[] = {{Qt::Key_Return, Qt::NoModifier, 1},  {Qt::Key_Enter, Qt::KeypadModifier, 1},
                        {Qt::Key_Space, Qt::NoModifier, 1},   {Qt::Key_Return, Qt::ControlModifier, 0},
                        {Qt::Key_Space, Qt::ShiftModifier, 0}, {Qt::Key_A, Qt::NoModifier, 0}};
  for (const Press& press : keys) {
    const int before = approve.count();
    QTest::keyClick(approval, press.key, press.modifiers);
    EXPECT_EQ(approve.count() - before, press.presses) << press.key << " " << press.modifiers;
  }
  accessible(approval)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(approve.count(), 4);
}

TEST(Decoration, LeftOutByAScreenReader) {
  QWidget parent;
  auto* dot = new QLabel(QStringLiteral("\u00B7"), &parent);
  setAccessibleRole(dot, AccessibleRole::decoration);
  QAccessibleInterface* face = accessible(dot);
  EXPECT_TRUE(face->state().invisible);
  EXPECT_TRUE(face->text(QAccessible::Name).isEmpty());
}

}  // namespace
}  // namespace pulsebay::app
