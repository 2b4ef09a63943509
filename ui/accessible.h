#pragma once

class QAccessibleEvent;
class QWidget;

namespace ui {

// Makes the window's controls tell a screen reader what they show, not only
// what they are called: a drop-down's current entry, a number box's whole
// number, an item slot's position, the current save when the list gets the
// focus. The accessible interfaces are process-wide and only come into play
// while an assistive technology is listening.

// Before the controls are made: a control's interface is made with the
// control when a screen reader is already listening.
void InstallAccessibleInterfaces();
// Once they are built and named.
void MakeAccessible(QWidget& window);

// Where the events that these controls add to Qt's own go: to Qt's
// accessibility (nullptr, the default) or to a recorder. A test platform has
// no screen reader listening, and Qt drops every event there.
using AccessibleEventSink = void (*)(QAccessibleEvent* event);
void SetAccessibleEventSink(AccessibleEventSink sink);

} // namespace ui
