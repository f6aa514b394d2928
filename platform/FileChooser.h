#pragma once

#include "core/FileSystem.h"

#include <QDialog>
#include <QElapsedTimer>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FolderModel;
class NameIndex;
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

// What a name typed into the file chooser asks for, decided from its bytes, the folder shown and
// what the file system holds at the paths involved: no window takes part, so every case can be
// tried on a file system described by a table.
struct TypedName
{
    enum class Action
    {
        OpenFolder,   // show `path`, a folder
        Choose,       // `path` is the chosen file
        AskToReplace, // `path` exists: ask `message` first, then choose it on Yes
        Refuse,       // say `message`, choose nothing
    };
    Action action = Action::Refuse;
    std::string path;
    QString message;
};

struct TypedNameRules
{
    std::string folder; // the folder shown, absolute
    std::string home;   // what "~" stands for
    std::string defaultExt;
    bool save = false;
    bool overwritePrompt = false;
    // What is at `path`, following links or not.
    std::function<fsys::Kind(const std::string& path, bool followLinks)> kindOf;
};

// `typed` is the bytes the name field stands for; `listed` says they are a listed entry's name
// (taken as it is: no "~"). Relative names count from the folder shown.
TypedName interpretTypedName(const std::string& typed, bool listed, const TypedNameRules& rules);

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
// is listed in pieces between the user's events, so a huge one shows its first screen at once;
// names complete from a sorted index a page at a time, so a key costs what the page shows.
// Going to the parent folder selects the folder one came from; the places column marks the
// place that is the folder shown. Files dropped on the name field take the dialog to the first
// of them.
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

    // The most completions the popup offers for one key.
    static constexpr std::size_t kCompletionPage = 200;
    // The entries of a folder read at once when it is opened (the rest is read in pieces of a
    // few milliseconds between the user's events).
    static constexpr std::size_t kFirstPiece = 1000;
    // The dialog's size at first for a screen whose free area is `available`.
    static QSize defaultSize(const QRect& available);
    // Where a window whose frame is `framed` goes so that all of it is in `available`: moved the
    // least it must be (to the top left corner of the area when it is larger than the area).
    static QPoint placeWithin(const QRect& framed, const QRect& available);
    // How many names the completion of the last typed key looked at.
    std::size_t namesTouchedByLastKey() const { return m_touchedByLastKey; }

Q_SIGNALS:
    // The shown folder has been read to its end.
    void listingFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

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
    // Reads the folder that `folderPart` of a typed path names into m_otherNames, a piece on
    // the key and the rest between the user's events.
    void indexOtherFolder(const std::string& folderPart, const QString& shownPrefix);
    void readOtherPiece(bool first);
    void stopOtherFolder();
    // The bytes the typed text stands for: a listed name when the text shows one (`listed`), else
    // the text encoded (FileNames::encode); nothing when the system's code page cannot hold it.
    std::optional<std::string> typedBytes(bool& listed) const;
    // Selects the entry named `name` once it is listed.
    void selectWhenListed(std::string name);
    void selectAwaited();
    void markPlace();
    bool dropOnName(QEvent* event);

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
    QElapsedTimer m_sinceMerge;
    std::string m_completedFolder;           // the folder part the path completer lists
    std::unique_ptr<NameIndex> m_otherNames; // the names of the folder it names
    std::unique_ptr<pfiles::FolderScan> m_otherScan;
    QString m_otherPrefix; // the typed folder part as shown
    std::size_t m_touchedByLastKey = 0;
    std::string m_awaited; // an entry to select once listed

    FolderModel* m_model = nullptr;
    QTimer* m_reader = nullptr;
    QTimer* m_otherReader = nullptr;
    QComboBox* m_lookIn = nullptr;
    QToolButton* m_backButton = nullptr;
    QToolButton* m_forwardButton = nullptr;
    QToolButton* m_up = nullptr;
    QListWidget* m_places = nullptr;
    QTreeView* m_list = nullptr;
    QLineEdit* m_name = nullptr;
    QCompleter* m_completer = nullptr;
    QStringListModel* m_page = nullptr; // the completions the popup offers
    QComboBox* m_types = nullptr;
    QPushButton* m_accept = nullptr;
    QPushButton* m_cancel = nullptr;
    QAction* m_backAction = nullptr;
    QAction* m_forwardAction = nullptr;
    QAction* m_upAction = nullptr;
    QAction* m_hiddenAction = nullptr;
};
