#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QToolButton;
struct FileDialogRequest;

// The open and save dialog. It lists folders and files by the file system's bytes and returns
// the chosen path as exactly those bytes, so names that are not UTF-8 (names written on
// Japanese Windows, for instance) can be opened, entered and saved into; a name shown on screen
// is only a decoding of the bytes. A typed name that matches no listed entry is taken as UTF-8.
// It keeps nothing between runs and writes no settings. Its texts are Qt's own, translated.
//
// The open dialog accepts a name that does not exist; the save dialog adds the default
// extension to a name typed without one and asks, through the system dialog seam, before an
// existing file is chosen when overwritePrompt is set.
class FileChooser : public QDialog
{
    Q_OBJECT
public:
    FileChooser(QWidget* owner, const FileDialogRequest& request);

    // The chosen path (bytes) after the dialog was accepted.
    const std::string& chosenPath() const { return m_chosen; }
    // The folder being shown (bytes).
    const std::string& folder() const { return m_folder; }
    void setFolder(const std::string& folder);

    void accept() override;

private:
    // The steps of building the dialog, each control in the order the focus moves through them.
    QString takeFilter(const QString& filter); // keeps the patterns, returns the description
    void addFolderRow(QGridLayout* grid);
    void addEntryList(QGridLayout* grid);
    void addNameField(QGridLayout* grid);
    void addTypeField(QGridLayout* grid, const QString& description);
    void addButtons(QGridLayout* grid);
    void connectControls();
    // Shows the folder of `initialPath` (the current folder when it names none) and its name.
    void start(std::string initialPath);

    void fillFolderChoice();
    void fillList();
    void enterItem(QListWidgetItem* item);
    void goUp();
    // The bytes the typed text stands for: a listed name when the text shows one, else UTF-8.
    std::string typedBytes() const;

    std::vector<std::string> m_patterns;
    std::string m_defaultExt;
    std::string m_folder;
    std::string m_chosen;
    bool m_save = false;
    bool m_overwritePrompt = false;

    QComboBox* m_lookIn = nullptr;
    QToolButton* m_up = nullptr;
    QListWidget* m_list = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_types = nullptr;
    QPushButton* m_accept = nullptr;
    QPushButton* m_cancel = nullptr;
};
