#pragma once

#include <QApplication>
#include <QFont>

#include <exception>
#include <functional>

// The application object. Qt's event code is not built to unwind, so an error is shown where the
// user's action starts: the windows run each command handler, and the folder and drive lists
// each opening of a folder or volume, inside guarded(), which shows what the handler throws in
// an error box; the program then goes on with whatever state the handler left. notify() is the
// last resort for anything else an event handler throws: it shows it the same way.
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    // The desktop entry's id, also the window class on X11 and the application id on Wayland.
    static constexpr const char* kDesktopId = "io.github.velmora.Velmora";

    // The platform's title of the program (the executable's name in lower case, its first
    // character kept), the caption of the error box.
    static QString title();

    // Also keeps tooltips to tool buttons: no other control shows one, whatever its model offers.
    bool notify(QObject* receiver, QEvent* event) override;

    // The error box: the exception's message in Japanese (textFor), the application's title as
    // caption, an error icon.
    static void ShowException(const std::exception& error);
    // The platform's own errors (InOutError) as they are; out of memory and a full work list in
    // words of their own; anything else as an unexpected error with its text after it.
    static QString textFor(const std::exception& error);
    static void ShowUnknownException();

    // Runs `handler`, showing anything it throws.
    static void guarded(const std::function<void()>& handler);

    // The window font: "ＭＳ Ｐゴシック" at 12 pixels, substituted by a metric-compatible face
    // where it is missing.
    static QFont windowFont();
};
