#include "platform/FolderReader.h"

#include "core/FileSystem.h"
#include "platform/FileNames.h"
#include "platform/InOutError.h"

#include <QString>

#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

InOutError folderError(const char* what, const std::string& folder, int error)
{
    // The reason in Japanese, like the rest of the message, whatever the locale.
    return InOutError(std::string(what) + ": " + FileNames::display(folder).toStdString() + " (" +
                      fsys::reasonFor(error) + ")");
}

struct DirCloser
{
    void operator()(DIR* dir) const { closedir(dir); }
};

enum class Want
{
    Files,
    Folders,
    Both,
};

FolderReader::Listing readEntries(const std::string& folder, Want want)
{
    const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir)
        throw folderError("フォルダを読めません", folder, errno);
    const int fd = dirfd(dir.get());
    FolderReader::Listing listing;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (!entry)
            break;
        if (entry->d_name[0] == '.')
            continue;
        bool isFile = false;
        bool isFolder = false;
        switch (entry->d_type) {
        case DT_REG:
            isFile = true;
            break;
        case DT_DIR:
            isFolder = true;
            break;
        case DT_LNK:
        case DT_UNKNOWN: {
            struct stat info;
            if (fstatat(fd, entry->d_name, &info, 0) == 0) {
                isFile = S_ISREG(info.st_mode);
                isFolder = S_ISDIR(info.st_mode);
            }
            break;
        }
        default:
            break;
        }
        if (isFile && want != Want::Folders)
            listing.files.emplace_back(entry->d_name);
        else if (isFolder && want != Want::Files)
            listing.subfolders.emplace_back(entry->d_name);
    }
    if (errno != 0)
        throw folderError("フォルダを読めません", folder, errno);
    return listing;
}

} // namespace

std::vector<std::string> FolderReader::files(const std::string& folder)
{
    return readEntries(folder, Want::Files).files;
}

std::vector<std::string> FolderReader::subfolders(const std::string& folder)
{
    return readEntries(folder, Want::Folders).subfolders;
}

FolderReader::Listing FolderReader::read(const std::string& folder)
{
    return readEntries(folder, Want::Both);
}

void FolderReader::makeCurrent(const std::string& folder)
{
    if (chdir(folder.c_str()) != 0)
        throw folderError("フォルダに移動できません", folder, errno);
}

std::string FolderReader::current()
{
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) {
            buffer.resize(std::strlen(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE)
            throw folderError("現在のフォルダがわかりません", ".", errno);
        buffer.resize(buffer.size() * 2);
    }
}

std::string FolderReader::currentOrRoot()
{
    try {
        return current();
    } catch (const InOutError&) {
        return std::string(1, '/'); // (not "/": GCC 12 warns falsely about that)
    }
}

std::string FolderReader::absolute(const std::string& path)
{
    const std::string full = (!path.empty() && path.front() == '/') ? path : current() + "/" + path;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start < full.size()) {
        std::size_t end = full.find('/', start);
        if (end == std::string::npos)
            end = full.size();
        const std::string_view part(full.data() + start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    if (parts.empty())
        return "/";
    std::string result;
    for (const std::string_view part : parts) {
        result += '/';
        result += part;
    }
    return result;
}
