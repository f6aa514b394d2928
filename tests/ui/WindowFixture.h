#pragma once

// A fresh main window and album settings dialog per test, in a fresh temporary folder made the
// process's current folder (the lists start there), with the system dialog seam scripted so that
// nothing blocks. Files are written with the byte API, so a name need not be valid UTF-8.

#include "tests/ui/ScriptedAnswers.h"

#include "platform/FileListBox.h"
#include "platform/SystemUi.h"
#include "tests/support/TableRows.h"
#include "tests/support/TempFolderTest.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QAccessible>
#include <QApplication>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace windowtest {

#ifdef _WIN32
// The C library's byte functions take and give the ANSI code page's bytes, as the program does.
inline constexpr char kSeparator = '\\';
inline int changeFolder(const std::string& folder)
{
    return ::_chdir(folder.c_str());
}
inline int makeFolder(const std::string& folder)
{
    return ::_mkdir(folder.c_str());
}
#else
inline constexpr char kSeparator = '/';
inline int changeFolder(const std::string& folder)
{
    return ::chdir(folder.c_str());
}
inline int makeFolder(const std::string& folder)
{
    return ::mkdir(folder.c_str(), 0755);
}
#endif

inline std::string workingFolder()
{
#ifdef _WIN32
    char buffer[_MAX_PATH];
    return ::_getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
#else
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
#endif
}

using testfiles::exists;
using testfiles::snapshot;
using testsupport::writeFile;

// The file's bytes, or "<missing>" when it cannot be opened.
inline std::string readBytes(const std::string& path)
{
    return testfiles::readFile(path, "<missing>");
}

// What a list view shows, row by row.
inline std::vector<QString> shownTexts(const QAbstractItemView* view)
{
    std::vector<QString> texts;
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts.push_back(model->data(model->index(row, 0), Qt::DisplayRole).toString());
    return texts;
}

inline int selectedRow(const QAbstractItemView* view)
{
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.constFirst().row();
}

// A table row prints as its label, the name of its test (`using windowtest::PrintTo;` in the
// namespace of a file's rows).
using testsupport::PrintTo;

inline std::vector<QString> messageTexts()
{
    std::vector<QString> texts;
    for (const SystemUi::Message& m : SystemUi::messages())
        texts.push_back(m.text);
    return texts;
}

// A screen reader's press, as Qt's accessible button and menu item take it. A press that is
// taken clicks after a short animation: it is waited for, so that it lands while the operation
// under test still runs.
inline void pressAccessibly(QObject* control)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->actionInterface(), nullptr) << face->text(QAccessible::Name).toStdString();
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        EXPECT_TRUE(QTest::qWaitFor([button] { return !button->isDown(); }));
    }
}

class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedCwd = workingFolder();
#ifdef _WIN32
        m_folder = std::make_unique<testfiles::TempFolder>(
            testsupport::temporaryFolder() + "\\velmora-window-", kSeparator);
        char resolved[_MAX_PATH];
        ASSERT_NE(::_fullpath(resolved, m_folder->path().c_str(), sizeof resolved), nullptr);
#else
        m_folder = std::make_unique<testfiles::TempFolder>("/tmp/velmora-window-");
        char resolved[PATH_MAX];
        ASSERT_NE(::realpath(m_folder->path().c_str(), resolved), nullptr);
#endif
        m_dir = resolved;
        ASSERT_EQ(changeFolder(m_dir), 0);
        populate();
        // Closing the main window must not end the test run's event processing.
        QApplication::setQuitOnLastWindowClosed(false);
        m_script.emplace();
        Form1 = new TForm1;
        Custom = new TCustom(Form1);
        form = Form1;
        custom = Custom;
    }

    void TearDown() override
    {
        delete Form1; // owns Custom
        Form1 = nullptr;
        Custom = nullptr;
        m_script.reset();
        QApplication::setQuitOnLastWindowClosed(true);
        EXPECT_EQ(changeFolder(m_savedCwd), 0);
        m_folder.reset();
    }

    // Files and folders that must exist before the window reads its folder.
    virtual void populate() {}

    // Shows the window and waits until it is active, so focus and shortcuts behave as for a user.
    void showActive()
    {
        form->show();
        form->activateWindow();
        // Not qWaitForWindowActive: it counts the window as active while a hidden dialog it
        // owns still holds the activation.
        ASSERT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == form; }));
    }

    std::string path(const std::string& relative) const
    {
        return m_dir + kSeparator + relative;
    }
    void file(const std::string& relative, const std::string& bytes = {}) const
    {
        writeFile(path(relative), bytes);
    }
    void folder(const std::string& relative) const
    {
        ASSERT_EQ(makeFolder(path(relative)), 0) << relative;
    }

    // The seam's answers for this test; the fixture checks at the end that all were taken.
    ScriptedAnswers& script()
    {
        return m_script.value();
    }
    // From here on the seam shows the real dialogs; what was scripted so far is checked now.
    void showRealDialogs()
    {
        m_script.reset();
    }

    // The widget or action named `name` in the main window, or in `owner`.
    template <typename T> T* child(const char* name) const
    {
        return child<T>(form, name);
    }
    template <typename T> static T* child(const QObject* owner, const char* name)
    {
        T* found = owner->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Clicks the file list's row for `name` with Ctrl held, as a user adds it to the selection.
    void ctrlClickFile(const std::string& name) const
    {
        const std::vector<std::string>& items = form->FileListBox1->items();
        const auto at = std::find(items.begin(), items.end(), name);
        ASSERT_NE(at, items.end()) << name;
        const QModelIndex index =
            form->FileListBox1->model()->index(static_cast<int>(at - items.begin()), 0);
        form->FileListBox1->scrollTo(index);
        QTest::mouseClick(form->FileListBox1->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          form->FileListBox1->visualRect(index).center());
    }

    void clickWorkListRow(int row) const
    {
        const QModelIndex index = form->LB_Selected->model()->index(row, 0);
        form->LB_Selected->scrollTo(index);
        QTest::mouseClick(form->LB_Selected->viewport(), Qt::LeftButton, Qt::NoModifier,
                          form->LB_Selected->visualRect(index).center());
    }

    // Pressing "OK" in the album settings dialog, from inside its modal loop.
    void pushOk()
    {
        script().add([](QDialog* dialog) {
            QTest::mouseClick(child<QPushButton>(dialog, "B_OK"), Qt::LeftButton);
        });
    }

    std::unique_ptr<testfiles::TempFolder> m_folder;
    std::string m_dir;
    std::string m_savedCwd;
    std::optional<ScriptedAnswers> m_script;
    TForm1* form = nullptr;
    TCustom* custom = nullptr;
};

} // namespace windowtest
