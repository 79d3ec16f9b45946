#pragma once
// Accessible interfaces for widgets whose Qt role says the wrong thing to a screen reader: a
// segment of a one-of-many choice is a radio button (checkable, checked, pressable), a group of
// them is a grouping, a clickable row is a button with an expanded state, a line that shows a
// result or an error is an alert, spoken when its event happens, a label holding a link is a link
// that Return and Space press, and a detail's focus stop is the chart or list it shows.
// The factory is installed once, before the first such widget is made.

#include <QWidget>

class QAccessibleEvent;

class QAbstractButton;
class QLabel;

namespace pulsebay::app {

// The role a widget stands for; a widget asks for one with `setAccessibleRole`.
enum class AccessibleRole {
  radioButton,
  radioGroup,
  expandingButton,
  liveMessage,
  link,        // a label holding one link: a link named by its text, pressed (Return, Space) to open it
  chart,       // a focus stop that shows a chart
  list,        // a focus stop that shows a list of facts
  decoration,  // drawn only for the eye (a dot, a sparkline, a separator): left out by a screen reader
};

// Marks `widget` as standing for `role` (installs the factory on first use). Call before the widget
// is first shown or asked for its interface.
void setAccessibleRole(QWidget* widget, AccessibleRole role);

// A live message (a label with the alert role) shows `text` when `shown`. A screen reader hears it
// when it appears or says something new (one showing and one name event at most), not when it is set
// again unchanged, and not when it shows again only because its window or section does (the panel
// reopened, Settings closed): that is no new event.
void showLiveMessage(QLabel* label, const QString& text, bool shown);

// Whether an accessibility event goes on to a screen reader: a live message's showing only when
// showLiveMessage() made it appear or say something new, and then once. Everything else passes.
// Every event passes through here once the first role is set.
bool passesToScreenReader(const QAccessibleEvent& event);

// Qt tells a screen reader of every name or description set, the same text too: these set one only
// when its text changes, so that a change is one event and an unchanged round none.
void setAccessibleNameIfChanged(QWidget* widget, const QString& name);
void setAccessibleDescriptionIfChanged(QWidget* widget, const QString& description);

// An expanding button tells whether what it opens is open; the widget reads it from here.
void setAccessibleExpanded(QWidget* widget, bool expanded);

}  // namespace pulsebay::app
