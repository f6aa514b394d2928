#pragma once

#include <QString>

class QWidget;

// What assistive tools (a screen reader through AT-SPI, reached by Qt's QAccessible) find, where
// Qt's own accessible interfaces fall short for this program:
//
// - The application's children are its windows on the screen: a dialog that has closed, or a
//   window never shown, is not in the tree (Qt lists every window it ever created).
// - A combo box is named by its label, as every other control is: its accessible name, else the
//   text of the label whose buddy it is. Qt names it by its current value on Linux ("/", the
//   chosen size). Its value stays its value; its edit field goes by the same name; its popup
//   list is its child only while it is shown.
// - A ListBox is a list whose rows are its children, named by their text; the current row
//   follows the focus.
//
// Names come from the forms (accessibleName) wherever a form can say them; a label's shortcut
// mark ("(&N)", "&") is no part of a name.
namespace Accessibility {

// Installs the interfaces above. Call once, after the application object exists.
void install();

// A label's text as a name: the shortcut mark "(&X)" or "&" removed ("&&" stays one "&"), and a
// trailing colon.
QString withoutShortcutMarks(const QString& label);

// The name a control goes by: its accessible name, else its buddy label's text, without marks.
QString nameOf(const QWidget* control);

} // namespace Accessibility
