#pragma once

#include <QDialog>
#include <QElapsedTimer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class FolderModel;
class QAction;
class QComboBox;
class QCompleter;
class QGridLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStringListModel;
class QTimer;
class QToolButton;
class QTreeView;
struct FileDialogRequest;
namespace pfiles {
class FolderScan;
struct Entry;
} // namespace pfiles

// The open and save dialog. It lists folders and files by the file system's bytes and returns
// the chosen path as exactly those bytes, so names that are not UTF-8 (names written on
// Japanese Windows, for instance) can be opened, entered and saved into; a name shown on screen
// is only a decoding of the bytes. A typed name that matches no listed entry is taken as UTF-8.
// It keeps nothing between runs and writes no settings. Qt's own texts are Qt's, translated.
//
// The name field takes a name, a relative or absolute path, "~" or "~/..." (the user's home
// folder); it completes names of the folder it points into. A folder typed there is opened; a
// name in a folder that does not exist, or a name the system cannot take, is refused with a
// message. The open dialog accepts a name that does not exist; the save dialog adds the default
// extension to a name typed without one and asks, through the system dialog seam, before an
// existing file is chosen when overwritePrompt is set.
//
// Keys: Backspace (in the lists) and Alt+Up open the parent folder, Alt+Left and Alt+Right go
// back and forward, Ctrl+H (or the list's context menu) shows or hides hidden entries. A folder
// is listed in pieces between the user's events, so a huge one shows its first screen at once.
class FileChooser : public QDialog
{
    Q_OBJECT
public:
    FileChooser(QWidget* owner, const FileDialogRequest& request);
    ~FileChooser() override;

    // Shows the dialog modally: the chosen path, or nothing when cancelled. This is what the
    // application hands to SystemUi::setFileChooser.
    static std::optional<std::string> choose(QWidget* owner, const FileDialogRequest& request);

    // The chosen path (bytes) after the dialog was accepted.
    const std::string& chosenPath() const { return m_chosen; }
    // The folder being shown (bytes).
    const std::string& folder() const { return m_folder; }
    // Opens `folder`; false (after a message) when it cannot be read.
    bool setFolder(const std::string& folder);
    // True while the shown folder is still being read.
    bool isListing() const;
    bool showsHidden() const { return m_showHidden; }
    void setShowHidden(bool show);

    void goBack();
    void goForward();
    void goUp();

    void accept() override;

Q_SIGNALS:
    // The shown folder has been read to its end.
    void listingFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The steps of building the dialog, each control in the order the focus moves through them.
    QString takeFilter(const QString& filter); // keeps the patterns, returns the description
    void addFolderRow(QGridLayout* grid);
    void addPlaces(QGridLayout* grid);
    void addEntryList(QGridLayout* grid);
    void addNameField(QGridLayout* grid);
    void addTypeField(QGridLayout* grid, const QString& description);
    void addButtons(QGridLayout* grid);
    void addActions();
    void connectControls();
    // Shows the folder of `initialPath` (the current folder when it names none) and its name.
    void start(std::string initialPath);

    bool openFolder(const std::string& folder); // without touching the history
    void readPiece(bool first);
    void fillFolderChoice();
    void updateButtons();
    void enterRow(int row);
    void showMessage(const QString& text);
    void updateCompletion(const QString& text);
    // The bytes the typed text stands for: a listed name when the text shows one, else the text
    // encoded (FileNames::encode), with a leading "~" made the home folder; nothing when the
    // system's code page cannot hold the text.
    std::optional<std::string> typedBytes() const;

    std::vector<std::string> m_patterns;
    std::string m_defaultExt;
    std::string m_folder;
    std::string m_chosen;
    std::vector<std::string> m_back;
    std::vector<std::string> m_forward;
    bool m_save = false;
    bool m_overwritePrompt = false;
    bool m_showHidden = false;
    std::unique_ptr<pfiles::FolderScan> m_scan;
    std::vector<pfiles::Entry> m_pending; // read, not yet in the list
    QElapsedTimer m_sinceMerge;
    std::string m_completedFolder; // the folder part the path completer lists

    FolderModel* m_model = nullptr;
    QTimer* m_reader = nullptr;
    QComboBox* m_lookIn = nullptr;
    QToolButton* m_backButton = nullptr;
    QToolButton* m_forwardButton = nullptr;
    QToolButton* m_up = nullptr;
    QListWidget* m_places = nullptr;
    QTreeView* m_list = nullptr;
    QLineEdit* m_name = nullptr;
    QCompleter* m_completer = nullptr;
    QStringListModel* m_pathNames = nullptr;
    QComboBox* m_types = nullptr;
    QPushButton* m_accept = nullptr;
    QPushButton* m_cancel = nullptr;
    QAction* m_backAction = nullptr;
    QAction* m_forwardAction = nullptr;
    QAction* m_upAction = nullptr;
    QAction* m_hiddenAction = nullptr;
};
