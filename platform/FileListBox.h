#pragma once

#include <QListView>

#include <string>
#include <vector>

class ListRowDelegate;

// The folder's file list: the visible regular files of one folder (symbolic links to files too)
// whose names match the mask's wildcard patterns. The folder is read once per rebuild and searched
// with each pattern in mask order; every name found goes into one list sorted by FileNames::less,
// so a name that two patterns match is listed twice. Names stay the file system's bytes; rows only
// show them decoded. Several rows can be selected (extended selection).
//
// A rebuild happens on every setDirectory() and on setMask() with a different mask; it first makes
// the folder the process's current folder, then reads it, and clears the selection. When the
// folder cannot be made current or read, the rebuild throws InOutError and leaves the list empty;
// directory() and mask() keep the values asked for. Until a folder is set the list is empty.
class FileListBox : public QListView
{
    Q_OBJECT
public:
    static constexpr int kItemHeight = 12;

    explicit FileListBox(QWidget* parent = nullptr);
    ~FileListBox() override;

    const std::string& directory() const { return m_directory; }
    // Makes `directory` (bytes; a relative path is taken from the current folder) the list's folder
    // and rebuilds the list, also when it is the same folder.
    void setDirectory(const std::string& directory);
    // The same for a folder that the caller has just made current and read: `files` is what
    // FolderReader::files() gives for it. The folder is not read again.
    void setDirectory(const std::string& directory, std::vector<std::string> files);

    const std::string& mask() const { return m_mask; }
    // Patterns separated by ';'. The same mask again changes nothing.
    void setMask(const std::string& mask);

    const std::vector<std::string>& items() const;
    int count() const;
    // Both throw std::out_of_range for an index outside the list.
    bool isSelected(int index) const;
    void setSelected(int index, bool selected);
    std::vector<bool> selectedFlags() const;
    // Selects every row in one step.
    void selectAll() override;

    int itemHeight() const;
    void setItemHeight(int height);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Model;

    void rebuild();
    void showFiles(std::vector<std::string> files);
    QModelIndex checkedIndex(int index) const;

    Model* m_model;
    ListRowDelegate* m_delegate;
    std::string m_directory;
    std::string m_mask = "*";
};
