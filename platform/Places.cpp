/*
 * Builds the list of places offered to the user: home, desktop and documents, then the mounted
 * volumes, then the GTK bookmarks. forUser() gathers them in that order and checks the user's
 * folders and bookmarks with isFolder(), while volumes are taken as MountTable lists them.
 * parseBookmarks() and desktopFolder() receive the text of the settings files, which forUser()
 * reads through contentsOf().
 */
#include "platform/Places.h"

#include "platform/FileNames.h"
#include "platform/MountTable.h"
#include "platform/PlatformFiles.h"

#include "core/FileSystem.h"
#include "core/PathForm.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// A file that cannot be opened yields an empty string, which the parsers below treat like a file
// without entries.
std::string contentsOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool isFolder(const std::string& path)
{
    fsys::Info info;
    // A true result from the look-up counts as failure, so `info` is read only after a successful
    // one.
    return !path.empty() && !fsys::lookUpFollowing(path, info) &&
           info.kind == fsys::Kind::Directory;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Works on bytes, not characters: "%E3" becomes 14 * 16 + 3 = 227, and a UTF-8 character
        // comes together from several such bytes. A '%' without two hex digits after it is kept as
        // it is.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

QString lastPart(const std::string& path)
{
    const std::size_t start = FolderPartLength(path, kNativePathForm);
    // A path with nothing after its folder part is shown whole, so that the label is not empty.
    return FileNames::display(start < path.size() ? path.substr(start) : path);
}

std::string configFolder(const std::string& home)
{
    // An unset, empty or relative value is passed over in favour of the folder below home.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return config;
    return home + "/.config";
}

} // namespace

std::vector<Place> Places::parseBookmarks(std::string_view text)
{
    std::vector<Place> places;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        constexpr std::string_view kScheme = "file://";
        if (line.substr(0, kScheme.size()) != kScheme)
            continue;
        line.remove_prefix(kScheme.size());
        const std::size_t blank = line.find(' ');
        const std::string_view address = line.substr(0, blank);
        if (address.empty() || address.front() != '/')
            continue; // a remote host ("file://host/...") is no local folder
        Place place;
        place.path = percentDecoded(address);
        // The final slash goes before the label is taken from the path; the length test keeps the
        // root "/" intact.
        if (place.path.size() > 1 && place.path.back() == '/')
            place.path.pop_back();
        place.label = blank == std::string_view::npos
                          ? lastPart(place.path)
                          : QString::fromUtf8(line.data() + blank + 1,
                                              static_cast<qsizetype>(line.size() - blank - 1));
        places.push_back(std::move(place));
    }
    return places;
}

std::string Places::desktopFolder(std::string_view userDirs, const std::string& home)
{
    constexpr std::string_view kKey = "XDG_DESKTOP_DIR=\"";
    std::size_t at = 0;
    while ((at = userDirs.find(kKey, at)) != std::string_view::npos) {
        // The key counts only at the start of a line, so an entry commented out with '#' is passed
        // over.
        if (at == 0 || userDirs[at - 1] == '\n') {
            const std::size_t start = at + kKey.size();
            const std::size_t end = userDirs.find('"', start);
            if (end == std::string_view::npos)
                break;
            std::string value(userDirs.substr(start, end - start));
            constexpr std::string_view kHome = "$HOME";
            // With the home "/home/user", "$HOME/Desk" becomes "/home/user/Desk". A value that is
            // still not absolute is ignored and the search goes on.
            if (value.compare(0, kHome.size(), kHome) == 0)
                value = home + value.substr(kHome.size());
            if (!value.empty() && value.front() == '/')
                return value;
        }
        at += kKey.size();
    }
    return home + "/Desktop";
}

std::vector<Place> Places::forUser()
{
    std::vector<Place> places;
    const std::string home = pfiles::homeFolder();
    if (isFolder(home)) {
        places.push_back({home, QStringLiteral("ホーム")});
        std::string desktop = pfiles::userFolder(pfiles::UserFolder::Desktop);
        // The settings file is read only when the platform names no desktop folder itself.
        if (desktop.empty())
            desktop = desktopFolder(contentsOf(configFolder(home) + "/user-dirs.dirs"), home);
        if (desktop != home && isFolder(desktop))
            places.push_back({desktop, QStringLiteral("デスクトップ")});
        const std::string documents = pfiles::userFolder(pfiles::UserFolder::Documents);
        if (!documents.empty() && documents != home && isFolder(documents))
            places.push_back({documents, QStringLiteral("ドキュメント")});
    }
    for (const std::string& volume : MountTable::systemVolumes())
        places.push_back({volume, FileNames::display(volume)});
    // With an empty home, configFolder() could fall back to "/.config" at the root of the file
    // system.
    if (!home.empty()) {
        for (Place& place : parseBookmarks(contentsOf(configFolder(home) + "/gtk-3.0/bookmarks"))) {
            // A bookmark can outlive its folder, so one whose target is gone is left out.
            if (isFolder(place.path))
                places.push_back(std::move(place));
        }
    }
    return places;
}
