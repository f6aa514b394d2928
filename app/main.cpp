#include "platform/Application.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

// Qt ends the program with an abort and several lines when it reaches no display. While the
// application object connects, Qt's messages are held back; if the connection fails, the one
// line below replaces them and the program ends with status 1.
QList<QByteArray>& heldMessages()
{
    static QList<QByteArray> held;
    return held;
}

void holdStartMessages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtFatalMsg) {
        std::fputs("velmora: ディスプレイに接続できません / no display could be reached (X11 "
                   "DISPLAY or Wayland WAYLAND_DISPLAY); 画面なしで動かすには / to run without a "
                   "screen: xvfb-run -a velmora\n",
                   stderr);
        std::fflush(stderr);
        ::_exit(EXIT_FAILURE);
    }
    heldMessages().append(text.toLocal8Bit());
}

} // namespace

int main(int argc, char** argv)
{
    const QtMessageHandler previous = qInstallMessageHandler(holdStartMessages);
    Application app(argc, argv);
    qInstallMessageHandler(previous);
    for (const QByteArray& held : heldMessages())
        std::fprintf(stderr, "%s\n", held.constData());
    heldMessages().clear();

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
