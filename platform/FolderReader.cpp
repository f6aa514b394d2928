/*
 * Answers folder listings and path questions with plain strings, or throws InOutError. The listing
 * calls share one scan loop and differ only in which kinds of entry they keep; each call reads the
 * folder afresh. makeCurrent() changes the current folder of the whole process, so what current()
 * returns and how absolute() resolves a relative path depend on it.
 */
#include "platform/FolderReader.h"

#include "core/FileSystem.h"
#include "core/PathForm.h"
#include "platform/FileNames.h"
#include "platform/InOutError.h"
#include "platform/PlatformFiles.h"

namespace {

// The folder's bytes are decoded first, as a name need not be UTF-8 while the message is.
InOutError folderError(const char* what, const std::string& folder, const fsys::Error& error)
{
    // The reason in Japanese, like the rest of the message, whatever the locale.
    return InOutError(std::string(what) + ": " + FileNames::display(folder).toStdString() + " (" +
                      fsys::reasonFor(error.code) + ")");
}

enum class Want
{
    Files,
    Folders,
    Both,
};

FolderReader::Listing readEntries(const std::string& folder, Want want)
{
    pfiles::FolderScan scan;
    std::vector<pfiles::Entry> entries;
    fsys::Error error = scan.open(folder, false);
    // An error ends the loop and is thrown below, so a scan that fails half-way gives no partial
    // listing.
    while (!error && !scan.atEnd())
        error = scan.next(4096, entries);
    if (error)
        throw folderError("フォルダを読めません", folder, error);
    FolderReader::Listing listing;
    for (pfiles::Entry& entry : entries) {
        if (entry.hidden)
            continue;
        if (!entry.folder && want != Want::Folders)
            listing.files.push_back(std::move(entry.name));
        else if (entry.folder && want != Want::Files)
            listing.subfolders.push_back(std::move(entry.name));
    }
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
    if (const fsys::Error error = pfiles::changeFolder(folder))
        throw folderError("フォルダに移動できません", folder, error);
}

std::string FolderReader::current()
{
    std::string folder;
    if (const fsys::Error error = pfiles::currentFolder(folder))
        throw folderError("現在のフォルダがわかりません", ".", error);
    return folder;
}
std::string FolderReader::currentOrRoot()
{
    try {
        // Only InOutError leads to the root; any other exception passes on.
        return current();
    } catch (const InOutError&) {
        return std::string(1, '/'); // (not "/": GCC 12 warns falsely about that)
    }
}

std::string FolderReader::absolute(const std::string& path)
{
    // An absolute path is resolved without asking for the current folder, so it does not depend on
    // that folder still existing.
    std::string full = (!path.empty() && path.front() == '/') ? path : current() + "/" + path;
    // The path's pieces from the last to the first, each split off by PathForm.
    std::vector<std::string> reversed;
    while (!full.empty()) {
        const std::size_t folderLength = FolderPartLength(full, kNativePathForm);
        reversed.push_back(full.substr(folderLength));
        // The separator goes too, so the string gets shorter each round and the loop ends.
        full.resize(folderLength == 0 ? 0 : folderLength - 1);
    }
    std::vector<std::string> parts;
    for (auto part = reversed.rbegin(); part != reversed.rend(); ++part) {
        // For /a/../b the pieces are a, .. and b: the .. removes a, leaving /b. A .. with nothing
        // before it is dropped, so the path cannot climb above the root.
        if (*part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part->empty() && *part != ".") {
            parts.push_back(std::move(*part));
        }
    }
    if (parts.empty())
        return std::string(1, '/');
    std::string result;
    for (const std::string& part : parts) {
        result += '/';
        result += part;
    }
    return result;
}
