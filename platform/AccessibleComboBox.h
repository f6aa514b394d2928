#pragma once

class QObject;
class QAccessibleInterface;
class QString;

// What a screen reader hears for a combo box. Qt's own interface names a combo box on Linux by
// its current text ("/", "320 * 240 pixel") and leaves its label to a relation; this one
// names it by its accessible name (its label, set by the program) where it has one and gives the
// current text as its value, on every platform. Installed once by the application.
namespace AccessibleComboBox {

// A QAccessible interface factory: an interface for a combo box, none for anything else (Qt's
// own then serves it). A combo box without an accessible name is named by its text, as by Qt.
QAccessibleInterface* factory(const QString& className, QObject* object);

} // namespace AccessibleComboBox
