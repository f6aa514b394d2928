/*
 * Lists a folder's visible entries, tells and changes the process's current folder, and makes
 * paths absolute. The listings go through readEntries(), which runs one scan and sorts the names
 * into files and subfolders by the Want it is given. Errors from the scan and from pfiles become
 * an InOutError built by folderError(). absolute() works on the text of the path and asks the
 * system for nothing but the current folder, so its answer follows makeCurrent().
 */
#include "platform/FolderReader.h"

#include "core/FileSystem.h"
#include "core/PathForm.h"
#include "platform/FileNames.h"
#include "platform/InOutError.h"
#include "platform/PlatformFiles.h"
#include "platform/SystemText.h"

namespace {

InOutError folderError(const char* what, const std::string& folder, const fsys::Error& error)
{
    // The reason in Japanese, like the rest of the message, whatever the locale.
    return InOutError(std::string(what) + ": " + FileNames::display(folder).toStdString() + " (" +
                      SystemText::decode(fsys::reasonFor(error.code)).toStdString() + ")");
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
    // An error in a later round also discards the names already read: the caller gets the listing
    // to its end or an exception.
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
    // There is no path to name in this message, so "." stands in for it.
    if (const fsys::Error error = pfiles::currentFolder(folder))
        throw folderError("現在のフォルダがわかりません", ".", error);
    return folder;
}
std::string FolderReader::currentOrRoot()
{
    try {
        return current();
    } catch (const InOutError&) {
        // (not "/": GCC 12 warns falsely about that)
        return kNativePathForm == PathForm::Windows ? std::string("C:\\") : std::string(1, '/');
    }
}

namespace {

// The root `path` starts with, spelt with the native separator and ending in one.
std::string rootOf(std::string_view path)
{
    std::string root(path.substr(0, RootLength(path, kNativePathForm)));
    for (char& c : root) {
        if (c == '/' || c == '\\')
            c = separatorOf(kNativePathForm);
    }
    if (!root.empty() && FolderPartLength(root, kNativePathForm) != root.size())
        root += separatorOf(kNativePathForm);
    return root;
}

} // namespace

// An absolute path does not ask for current(), so it cannot fail with its InOutError.
std::string FolderReader::absolute(const std::string& path)
{
    constexpr PathForm form = kNativePathForm;
    constexpr char separator = separatorOf(form);
    std::string full;
    if (IsAbsolutePath(path, form))
        full = path;
    else if (RootLength(path, form) > 0) // "\name": from the root of the current folder's drive
        full = rootOf(current()) + path.substr(RootLength(path, form));
    else
        full = current() + separator + path;
    // The pieces after the root, each ended by a separator that PathForm finds.
    const std::size_t rootLength = RootLength(full, form);
    std::vector<std::string> parts;
    // From /a/b, the path ../c//d/. becomes /a/b/../c//d/. and leaves the pieces a, c and d, so
    // the result is /a/c/d.
    for (std::size_t start = rootLength; start < full.size();) {
        std::size_t end = NextSeparator(full, start, form);
        if (end == std::string::npos)
            end = full.size();
        std::string part = full.substr(start, end - start);
        // At the root, ".." has nothing to remove and is dropped: /../a gives /a.
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        // After the last piece end is full.size(), so start passes it and the loop ends.
        start = end + 1;
    }
    std::string result = rootOf(full);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The root already ends in its separator, so the first piece follows it directly.
        if (i > 0)
            result += separator;
        result += parts[i];
    }
    return result;
}
