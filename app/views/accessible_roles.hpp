#pragma once
// Accessible interfaces for widgets whose Qt role says the wrong thing to a screen reader: a
// segment of a one-of-many choice is a radio button (checkable, checked, pressable), a group of
// them is a grouping, and a clickable row is a button with an expanded state.
// The factory is installed once, before the first such widget is made.

#include <QWidget>

class QAbstractButton;

namespace pulsebay::app {

// The role a widget stands for; a widget asks for one with `setAccessibleRole`.
enum class AccessibleRole { radioButton, radioGroup, expandingButton };

// Marks `widget` as standing for `role` (installs the factory on first use). Call before the widget
// is first shown or asked for its interface.
void setAccessibleRole(QWidget* widget, AccessibleRole role);

// An expanding button tells whether what it opens is open; the widget reads it from here.
void setAccessibleExpanded(QWidget* widget, bool expanded);

}  // namespace pulsebay::app
