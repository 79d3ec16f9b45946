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
    auto* label = static_cast<QLabel*>(widget());
    static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    const auto match = href.match(label->text());
    if (match.hasMatch() && label->isEnabled()) Q_EMIT label->linkActivated(match.captured(1));
  }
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
  }
  return nullptr;
}

}  // namespace

void setAccessibleRole(QWidget* widget, AccessibleRole role) {
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
  widget->setProperty(roleProperty, static_cast<int>(role));
  // An interface made before (a label announces its first text) is dropped; the next is ours.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
  if (made && !dynamic_cast<MadeHere*>(made)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void showLiveMessage(QLabel* label, const QString& text, bool shown) {
  // The label announces a new text itself (its name is its text) and its appearing when shown.
  if (label->text() != text) label->setText(text);
  label->setVisible(shown);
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
