#include "views/accessible_roles.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QTextDocumentFragment>

namespace pulsebay::app {

namespace {

const char* const roleProperty = "pulsebayAccessibleRole";
const char* const expandedProperty = "pulsebayAccessibleExpanded";
const char* const alertDueProperty = "pulsebayAlertDue";

// Marks the interfaces made here, to tell them from one cached before the widget asked for a role.
struct MadeHere {
  virtual ~MadeHere() = default;
};

QString stripAmpersands(QString text) {
  // "&&" shows one "&"; a single "&" marks a mnemonic and is not read.
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

// A segment of a one-of-many choice: a press is a click (a request, as with the pointer).
class AccessibleRadioButton : public QAccessibleWidget, public MadeHere {
 public:
  explicit AccessibleRadioButton(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::RadioButton) {
    addControllingSignal(QStringLiteral("clicked(bool)"));
  }
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) return stripAmpersands(button()->text());
    return QAccessibleWidget::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = button()->isChecked();
    return state;
  }
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action == pressAction()) {
      if (button()->isEnabled()) button()->click();
      return;
    }
    QAccessibleWidget::doAction(action);
  }
};

// A widget that acts as a button on a click, Space or Return, and opens something.
class AccessibleExpandingButton : public QAccessibleWidget, public MadeHere {
 public:
  explicit AccessibleExpandingButton(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    state.expanded = widget()->property(expandedProperty).toBool();
    state.collapsed = !state.expanded;
    return state;
  }
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action == pressAction()) {
      if (!widget()->isEnabled()) return;
      // The row opens on the key a keyboard user presses; the same path serves a screen reader.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
      QCoreApplication::sendEvent(widget(), &press);
      QCoreApplication::sendEvent(widget(), &release);
      return;
    }
    QAccessibleWidget::doAction(action);
  }
};

// A result or an error line: an alert whose name is the text it shows.
class AccessibleLiveMessage : public QAccessibleWidget, public MadeHere {
 public:
  explicit AccessibleLiveMessage(QLabel* label) : QAccessibleWidget(label, QAccessible::AlertMessage) {}
  QString text(QAccessible::Text kind) const override {
    const auto* label = static_cast<const QLabel*>(widget());
    if (kind == QAccessible::Name && label->accessibleName().isEmpty()) {
      return label->textFormat() == Qt::PlainText ? label->text()
                                                  : QTextDocumentFragment::fromHtml(label->text()).toPlainText();
    }
    return QAccessibleWidget::text(kind);
  }
};

// Opens a label's one link as a click on it does.
void pressLink(QLabel* label) {
  static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
  const auto match = href.match(label->text());
  if (match.hasMatch() && label->isEnabled()) Q_EMIT label->linkActivated(match.captured(1));
}

// A label holding one link: a link, named by its text, whose press opens it as a click does.
class AccessibleLink : public AccessibleLiveMessage {
 public:
  explicit AccessibleLink(QLabel* label) : AccessibleLiveMessage(label) {}
  QAccessible::Role role() const override { return QAccessible::Link; }
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action != pressAction()) return QAccessibleWidget::doAction(action);
    pressLink(static_cast<QLabel*>(widget()));
  }
};

// Return, keypad Enter and Space press a focused link label as they press a button (a label's own
// keys only follow a link Tab moved onto, and never on Space).
class LinkKeys : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    const bool presses = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
    if (!presses || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    if (!key->isAutoRepeat()) pressLink(static_cast<QLabel*>(watched));
    return true;
  }
};

// A focus stop of a detail, standing for what it shows (a chart, a list of facts).
class AccessibleFocusStop : public QAccessibleWidget, public MadeHere {
 public:
  AccessibleFocusStop(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
};

// Drawn only for the eye: neither shown nor named to a screen reader.
class AccessibleDecoration : public QAccessibleWidget, public MadeHere {
 public:
  explicit AccessibleDecoration(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
  QString text(QAccessible::Text) const override { return {}; }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.invisible = true;
    state.focusable = false;
    return state;
  }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
};

QAccessibleInterface* factory(const QString& /*key*/, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  const QVariant role = widget->property(roleProperty);
  if (!role.isValid()) return nullptr;
  switch (static_cast<AccessibleRole>(role.toInt())) {
    case AccessibleRole::radioButton:
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) return new AccessibleRadioButton(button);
      return nullptr;
    case AccessibleRole::radioGroup:
      return new QAccessibleWidget(widget, QAccessible::Grouping);
    case AccessibleRole::expandingButton:
      return new AccessibleExpandingButton(widget);
    case AccessibleRole::liveMessage:
      if (auto* label = qobject_cast<QLabel*>(widget)) return new AccessibleLiveMessage(label);
      return nullptr;
    case AccessibleRole::link:
      if (auto* label = qobject_cast<QLabel*>(widget)) return new AccessibleLink(label);
      return nullptr;
    case AccessibleRole::decoration:
      return new AccessibleDecoration(widget);
    case AccessibleRole::chart:
      return new AccessibleFocusStop(widget, QAccessible::Chart);
    case AccessibleRole::list:
      return new AccessibleFocusStop(widget, QAccessible::List);
  }
  return nullptr;
}

bool isLiveMessage(const QObject* object) {
  const QVariant role = object->property(roleProperty);
  return role.isValid() && static_cast<AccessibleRole>(role.toInt()) == AccessibleRole::liveMessage;
}

// Sits between the widgets and the screen-reader bridge. Qt hands an event to the bridge only while
// no handler is installed, so this one steps aside for each event it lets through.
void forwardPassing(QAccessibleEvent* event) {
  if (!passesToScreenReader(*event)) return;
  QAccessible::installUpdateHandler(nullptr);
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(forwardPassing);
}

}  // namespace

void setAccessibleRole(QWidget* widget, AccessibleRole role) {
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    QAccessible::installUpdateHandler(forwardPassing);
    return true;
  }();
  (void)installed;
  widget->setProperty(roleProperty, static_cast<int>(role));
  if (role == AccessibleRole::link) widget->installEventFilter(new LinkKeys(widget));
  // An interface made before (a label announces its first text) is dropped; the next is ours.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
  if (made && !dynamic_cast<MadeHere*>(made)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void showLiveMessage(QLabel* label, const QString& text, bool shown) {
  // The label announces a new text itself (its name is its text) and its appearing when shown. It is
  // due to be heard when it appears, or when it says something new while its window is closed (then
  // at the next opening); showing again with its window or section is not heard.
  const bool appears = shown && label->isHidden();
  if (label->text() != text) {
    label->setText(text);
    if (shown && !label->isVisible()) label->setProperty(alertDueProperty, true);
  }
  if (appears) label->setProperty(alertDueProperty, true);
  if (!shown) label->setProperty(alertDueProperty, false);
  label->setVisible(shown);
}

bool passesToScreenReader(const QAccessibleEvent& event) {
  QObject* object = event.object();
  if (event.type() != QAccessible::ObjectShow || !object || !isLiveMessage(object)) return true;
  if (!object->property(alertDueProperty).toBool()) return false;
  object->setProperty(alertDueProperty, false);
  return true;
}

void setAccessibleNameIfChanged(QWidget* widget, const QString& name) {
  if (widget->accessibleName() != name) widget->setAccessibleName(name);
}

void setAccessibleDescriptionIfChanged(QWidget* widget, const QString& description) {
  if (widget->accessibleDescription() != description) widget->setAccessibleDescription(description);
}

void setAccessibleExpanded(QWidget* widget, bool expanded) {
  if (widget->property(expandedProperty).toBool() == expanded) return;
  widget->setProperty(expandedProperty, expanded);
  QAccessible::State changed;
  changed.expanded = true;
  changed.collapsed = true;
  QAccessibleStateChangeEvent event(widget, changed);
  QAccessible::updateAccessibility(&event);
}

}  // namespace pulsebay::app
