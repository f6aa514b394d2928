#pragma once

class QWidget;

// What Qt does not offer for a top-level window on every platform.
namespace NativeWindow {

// Makes the title that the window system shows empty. Qt shows the application's name in place
// of an empty window title; a message box whose caption is empty must show nothing. Call it
// once the window's title is set; it creates the native window if needed. Does nothing where
// the platform shows empty titles as they are.
void showEmptyTitle(QWidget* window);

} // namespace NativeWindow
