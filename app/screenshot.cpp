// Renders the main window, the album settings dialog and the save dialog to PNG files, without a
// screen:
//   velmora-screenshot OUTPUT_FOLDER [FOLDER_TO_SHOW]
// Set QT_SCALE_FACTOR=2 for a high-density rendering.
#include "platform/Application.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include "platform/DirectoryListBox.h"
#include "platform/FileChooser.h"
#include "platform/FileListBox.h"
#include "platform/SystemUi.h"

#include <QDir>
#include <QPixmap>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    Q_INIT_RESOURCE(velmora);
    if (argc < 2) {
        std::fputs("usage: velmora-screenshot OUTPUT_FOLDER [FOLDER_TO_SHOW]\n", stderr);
        return 2;
    }
    // Absolute now: the folder list makes the shown folder the current folder.
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(out);
    Application::setFont(Application::windowFont());
    TForm1 form;
    Form1 = &form;
    TCustom custom(&form);
    Custom = &custom;
    if (argc > 2)
        form.DirectoryListBox1->setDirectory(argv[2]);
    form.show();
    if (form.FileListBox1->count() > 1) {
        form.FileListBox1->setSelected(0, true);
        form.B_AddClick(&form);
        form.FileListBox1->setSelected(1, true);
    }
    Application::processEvents();
    const bool mainOk = form.grab().save(out + QStringLiteral("/main-window.png"));
    custom.show();
    Application::processEvents();
    const bool dialogOk = custom.grab().save(out + QStringLiteral("/album-settings.png"));
    custom.hide();

    FileDialogRequest save;
    save.kind = FileDialogKind::Save;
    save.title = QStringLiteral("演奏リストの保存");
    save.filter = QStringLiteral("演奏リスト(*.m3u)|*.m3u");
    save.defaultExt = QStringLiteral("m3u");
    save.initialPath = form.DirectoryListBox1->directory() + "/新しいリスト.m3u";
    FileChooser chooser(&form, save);
    // As on a screen with room for it, whatever the size of the virtual one.
    chooser.resize(FileChooser::defaultSize(QRect(0, 0, 1920, 1080)));
    chooser.show();
    while (chooser.isListing())
        Application::processEvents();
    Application::processEvents();
    const bool chooserOk = chooser.grab().save(out + QStringLiteral("/file-chooser.png"));
    chooser.hide();
    std::printf("%s/main-window.png\n%s/album-settings.png\n%s/file-chooser.png\n", qPrintable(out),
                qPrintable(out), qPrintable(out));
    return mainOk && dialogOk && chooserOk ? 0 : 1;
}
