#pragma once

#include <QApplication>
#include <QFont>

#include <exception>
#include <functional>

// The application object. Qt lets no exception cross its event loop, so every event and every
// command handler runs inside a guard that catches what escapes it and shows it in an error
// box; the program then goes on with whatever state the handler left.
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

    bool notify(QObject* receiver, QEvent* event) override;

    // The error box: the exception's message, the application's title as caption, an error icon.
    static void ShowException(const std::exception& error);
    static void ShowUnknownException();

    // Runs `handler`, showing anything it throws.
    static void guarded(const std::function<void()>& handler);

    // The window font: "ＭＳ Ｐゴシック" at 12 pixels, substituted by a metric-compatible face
    // where it is missing.
    static QFont windowFont();
};
