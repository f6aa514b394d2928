#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

// The places column of the file chooser: the home folder, the desktop folder (when it exists),
// the mounted volumes the drive list shows, and the user's bookmarks from the desktop's
// bookmark file ($XDG_CONFIG_HOME/gtk-3.0/bookmarks, else ~/.config/gtk-3.0/bookmarks), in
// that order. Paths are bytes.
struct Place
{
    std::string path;
    QString label;
};

namespace Places {

// The places of this user on this system; a place whose folder does not exist is left out.
std::vector<Place> forUser();

// The folders a bookmark file names: one "file://" address per line, optionally followed by a
// blank and a label; the path is percent-decoded to bytes (any bytes, not only UTF-8). Lines
// with other schemes or a remote host are skipped.
std::vector<Place> parseBookmarks(std::string_view text);

// The desktop folder a user-dirs.dirs file names (XDG_DESKTOP_DIR="$HOME/..."), or home's
// "Desktop" when the file names none.
std::string desktopFolder(std::string_view userDirs, const std::string& home);

} // namespace Places
