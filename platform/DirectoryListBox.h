#pragma once

#include <QListWidget>
#include <QPointer>

#include <string>
#include <vector>

class FileListBox;
class ListRowDelegate;

// The folder list: the current folder's path from the root down, one row per level with an open
// folder icon, then the folder's visible subfolders (sorted by FileNames::less) with a closed one,
// each row indented by its depth. Double-click or Enter on a row opens it.
//
// Every change of folder makes it the process's current folder, moves the linked file list to it
// and emits directoryChanged(). A folder that cannot be made current throws InOutError and changes
// nothing. If only the file list fails, the folder is open, directoryChanged() is emitted and the
// file list's error is thrown afterwards.
class DirectoryListBox : public QListWidget
{
    Q_OBJECT
public:
    static constexpr int kItemHeight = 16;

    // Starts at the process's current folder (without changing it).
    explicit DirectoryListBox(QWidget* parent = nullptr);
    ~DirectoryListBox() override;

    // The open folder as bytes: absolute, the root is "/", any other folder has no trailing '/'.
    const std::string& directory() const { return m_directory; }
    // Opens `directory` (bytes; a relative path is taken from the current folder).
    void setDirectory(const std::string& directory);

    FileListBox* fileList() const;
    // Links the file list and moves it to the open folder at once.
    void setFileList(FileListBox* fileList);

    // The folder a row stands for, as bytes.
    std::string rowPath(int row) const;
    // The rows of the path (root to open folder); the subfolder rows follow them.
    int pathRowCount() const { return m_pathRows; }
    // What double-click or Enter on the row does.
    void openRow(int row);

Q_SIGNALS:
    void directoryChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void fillRows(std::vector<std::string> subfolders);
    void addRow(const std::string& path, const QString& text, int level, bool open);

    ListRowDelegate* m_delegate;
    QPointer<FileListBox> m_fileList;
    std::string m_directory;
    int m_pathRows = 0;
};
