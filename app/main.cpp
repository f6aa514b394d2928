#include "Application.h"
#include "Unit1.h"
#include "Unit2.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Qt aborts when no display can be reached; say plainly what is missing instead.
bool displayReachable()
{
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return true;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
#else
    return true;
#endif
}

} // namespace

int main(int argc, char** argv)
{
    if (!displayReachable()) {
        std::fputs("velmora: no display found (DISPLAY and WAYLAND_DISPLAY are unset); run it on "
                   "a desktop, or without a screen as: xvfb-run -a velmora\n",
                   stderr);
        return EXIT_FAILURE;
    }
    Application app(argc, argv);
    Q_INIT_RESOURCE(velmora);
    try {
        Application::setFont(Application::windowFont());
        Form1 = new TForm1;
        Custom = new TCustom(Form1);
        Custom->hide();
        Form1->show();
        Application::exec();
    } catch (const std::exception& error) {
        Application::ShowException(error);
    } catch (...) {
        Application::ShowUnknownException();
    }
    delete Form1;
    return 0;
}
