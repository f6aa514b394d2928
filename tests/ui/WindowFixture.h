#pragma once

// A fresh main window and album settings dialog per test, in a fresh temporary folder made the
// process's current folder (the lists start there), with the system dialog seam scripted so that
// nothing blocks. Files are written with the byte API, so a name need not be valid UTF-8.

#include "tests/ui/ScriptedAnswers.h"

#include "platform/FileListBox.h"
#include "platform/SystemUi.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QApplication>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace windowtest {

inline std::string workingFolder()
{
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

inline std::string readBytes(const std::string& path)
{
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<missing>";
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return bytes;
}

inline void writeBytes(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

inline bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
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

// A table row prints as its label, the name of its test. ADL finds this through a file's
// `using windowtest::PrintTo;` in the namespace of its rows.
template <typename Row>
requires requires(const Row& row, std::ostream* out)
{
    *out << row.label;
}
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.label;
}

inline std::vector<QString> messageTexts()
{
    std::vector<QString> texts;
    for (const SystemUi::Message& m : SystemUi::messages())
        texts.push_back(m.text);
    return texts;
}

class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedCwd = workingFolder();
        char pattern[] = "/tmp/velmora-window-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        char resolved[PATH_MAX];
        ASSERT_NE(::realpath(pattern, resolved), nullptr);
        m_dir = resolved;
        ASSERT_EQ(::chdir(m_dir.c_str()), 0);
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
        EXPECT_EQ(::chdir(m_savedCwd.c_str()), 0);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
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

    std::string path(const std::string& relative) const { return m_dir + "/" + relative; }
    void file(const std::string& relative, const std::string& bytes = {}) const
    {
        writeBytes(path(relative), bytes);
    }
    void folder(const std::string& relative) const
    {
        ASSERT_EQ(::mkdir(path(relative).c_str(), 0755), 0) << relative;
    }

    // The seam's answers for this test; the fixture checks at the end that all were taken.
    ScriptedAnswers& script() { return m_script.value(); }
    // From here on the seam shows the real dialogs; what was scripted so far is checked now.
    void showRealDialogs() { m_script.reset(); }

    // The widget or action named `name` in the main window, or in `owner`.
    template <typename T> T* child(const char* name) const { return child<T>(form, name); }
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

    std::string m_dir;
    std::string m_savedCwd;
    std::optional<ScriptedAnswers> m_script;
    TForm1* form = nullptr;
    TCustom* custom = nullptr;
};

} // namespace windowtest
