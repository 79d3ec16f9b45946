#pragma once
// Accessible interfaces for widgets whose Qt role says the wrong thing to a screen reader: a
// segment of a one-of-many choice is a radio button (checkable, checked, pressable), a group of
// them is a grouping, a clickable row is a button with an expanded state, and a line that shows a
// result or an error is an alert, spoken when it appears.
// The factory is installed once, before the first such widget is made.

#include <QWidget>

class QAbstractButton;
class QLabel;

namespace pulsebay::app {

// The role a widget stands for; a widget asks for one with `setAccessibleRole`.
enum class AccessibleRole {
  radioButton,
  radioGroup,
  expandingButton,
  liveMessage,
  link,        // a label holding one link: a link named by its text, pressed to open it
  decoration,  // drawn only for the eye (a dot, a sparkline, a separator): left out by a screen reader
};

// Marks `widget` as standing for `role` (installs the factory on first use). Call before the widget
// is first shown or asked for its interface.
void setAccessibleRole(QWidget* widget, AccessibleRole role);

// A live message (a label with the alert role) shows `text` when `shown`; a screen reader hears it
// when it appears or its text changes while shown (the label's own show and text events, one of
// each), not when it is set again unchanged.
void showLiveMessage(QLabel* label, const QString& text, bool shown);

// Qt tells a screen reader of every name or description set, the same text too: these set one only
// when its text changes, so that a change is one event and an unchanged round none.
void setAccessibleNameIfChanged(QWidget* widget, const QString& name);
void setAccessibleDescriptionIfChanged(QWidget* widget, const QString& description);

// An expanding button tells whether what it opens is open; the widget reads it from here.
void setAccessibleExpanded(QWidget* widget, bool expanded);

}  // namespace pulsebay::app
