/*
 * Keeps a list of volumes and a linked folder list in step, in both directions. A user's choice
 * runs through chooseVolume into the folder list's setDirectory; its directoryChanged signal comes
 * back to followDirList, which records the folder and selects the volume holding it. Row numbers
 * double as indexes into m_volumes, so the two are refilled together in setVolumes.
 */
#include "platform/DriveComboBox.h"

#include "platform/Application.h"
#include "platform/DirectoryListBox.h"
#include "platform/FileNames.h"
#include "platform/InOutError.h"
#include "platform/MountTable.h"
#include "platform/PlatformFiles.h"

#include <QSignalBlocker>

#include <algorithm>

namespace {

// A volume as the list shows it: its root or mount point, and a drive's kind after it.
QString shownName(const std::string& mountPoint)
{
    QString kind;
    switch (pfiles::driveKind(mountPoint)) {
    case pfiles::DriveKind::Removable:
        kind = QStringLiteral("リムーバブル ディスク");
        break;
    case pfiles::DriveKind::Fixed:
        kind = QStringLiteral("ローカル ディスク");
        break;
    case pfiles::DriveKind::Remote:
        kind = QStringLiteral("ネットワーク ドライブ");
        break;
    case pfiles::DriveKind::CdRom:
        kind = QStringLiteral("CD ドライブ");
        break;
    case pfiles::DriveKind::RamDisk:
        kind = QStringLiteral("RAM ディスク");
        break;
    case pfiles::DriveKind::Unknown:
        // Returns early, so no empty brackets follow the name.
        return FileNames::display(mountPoint);
    }
    return FileNames::display(mountPoint) + QStringLiteral(" [") + kind + QLatin1Char(']');
}

} // namespace

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent)
{
    setVolumes(MountTable::systemVolumes());
    // activated comes from the user's choice, not from setCurrentIndex, so followDirList cannot
    // loop back into chooseVolume.
    connect(this, &QComboBox::activated, this,
            [this](int index) { Application::guarded([&] { chooseVolume(index); }); });
}

DriveComboBox::~DriveComboBox() = default;

void DriveComboBox::setDirList(DirectoryListBox* dirList)
{
    // Without this, linking the same list twice would run followDirList twice per change, and a
    // replaced list would still trigger it.
    if (m_dirList)
        disconnect(m_dirList, nullptr, this, nullptr);
    m_dirList = dirList;
    if (m_dirList) {
        connect(m_dirList, &DirectoryListBox::directoryChanged, this,
                &DriveComboBox::followDirList);
    }
    followDirList();
}

void DriveComboBox::setVolumes(std::vector<std::string> mountPoints)
{
    // Refilling passes through an empty list and a provisional first row; listeners must not take
    // those for changes of volume.
    const QSignalBlocker blocker(this);
    m_volumes = std::move(mountPoints);
    clear();
    for (const std::string& mountPoint : m_volumes)
        addItem(shownName(mountPoint));
    followDirList();
}

void DriveComboBox::refreshVolumes()
{
    setVolumes(MountTable::systemVolumes());
}

std::string DriveComboBox::currentVolume() const
{
    const int index = currentIndex();
    if (index < 0 || index >= static_cast<int>(m_volumes.size()))
        return {};
    return m_volumes[static_cast<std::size_t>(index)];
}

void DriveComboBox::chooseVolume(int index)
{
    if (!m_dirList || index < 0 || index >= static_cast<int>(m_volumes.size()))
        return;
    const std::string volume = m_volumes[static_cast<std::size_t>(index)];
    const auto remembered = m_lastFolder.find(volume);
    // A copy, because setDirectory can make followDirList overwrite this map entry while the catch
    // below still compares target.
    const std::string target = remembered != m_lastFolder.end() ? remembered->second : volume;
    try {
        m_dirList->setDirectory(target);
        return;
    } catch (const InOutError&) {
        // The folder opened but its file list failed: that error is the user's to see.
        if (m_dirList->directory() == target || target == volume) {
            // The combo already shows the chosen row; this returns it to the volume of the folder
            // that is really open.
            followDirList();
            throw;
        }
    }
    // The remembered folder is gone; the root of the volume is the next best place.
    m_lastFolder.erase(volume);
    try {
        m_dirList->setDirectory(volume);
    } catch (const InOutError&) {
        followDirList();
        throw;
    }
}

void DriveComboBox::showPopup()
{
    // Must come before the base call, so that the popup opens with the refreshed rows.
    refreshVolumes();
    QComboBox::showPopup();
}

void DriveComboBox::followDirList()
{
    if (!m_dirList)
        return;
    const std::string& folder = m_dirList->directory();
    const std::string volume = MountTable::volumeOf(m_volumes, folder);
    if (volume.empty())
        return;
    // Keyed by mount point, not row, so the memory survives a refill that reorders the volumes.
    m_lastFolder[volume] = folder;
    const auto it = std::find(m_volumes.begin(), m_volumes.end(), volume);
    const QSignalBlocker blocker(this);
    setCurrentIndex(static_cast<int>(it - m_volumes.begin()));
}
