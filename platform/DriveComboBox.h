#pragma once

#include <QComboBox>
#include <QPointer>

#include <map>
#include <string>
#include <vector>

class DirectoryListBox;

// The drive chooser: the mounted volumes a user browses (MountTable::systemVolumes), shown by
// their mount points. It always shows the volume that holds the linked folder list's folder and
// remembers, per volume, the folder last open on it. Choosing a volume moves the folder list to
// that folder, or to the volume's root if none is remembered or it can no longer be opened.
class DriveComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit DriveComboBox(QWidget* parent = nullptr);
    ~DriveComboBox() override;

    DirectoryListBox* dirList() const { return m_dirList; }
    // Links the folder list and follows its folder from now on.
    void setDirList(DirectoryListBox* dirList);

    // The volumes' mount points as bytes, in row order.
    const std::vector<std::string>& volumes() const { return m_volumes; }
    void setVolumes(std::vector<std::string> mountPoints);
    // Reads the system's volumes again (also done each time the list drops down).
    void refreshVolumes();
    std::string currentVolume() const;

    // What choosing row `index` does. Throws InOutError if neither the remembered folder nor the
    // root can be opened; the combo then shows the folder list's volume again.
    void chooseVolume(int index);

    void showPopup() override;

private:
    void followDirList();

    QPointer<DirectoryListBox> m_dirList;
    std::vector<std::string> m_volumes;
    std::map<std::string, std::string> m_lastFolder;
};
