#pragma once

#include <string>
#include <vector>

// The file system operations of the folder and file lists, on paths and names as the system's
// bytes (never converted). Every failure throws InOutError naming the folder and the reason.
class FolderReader
{
public:
    // Visible regular files of `folder` (symbolic links to regular files included), in the order
    // the system gives them. Hidden names (starting with '.') are left out.
    static std::vector<std::string> files(const std::string& folder);
    // Visible subfolders of `folder` (symbolic links to folders included), unsorted.
    static std::vector<std::string> subfolders(const std::string& folder);

    struct Listing
    {
        std::vector<std::string> files;
        std::vector<std::string> subfolders;
    };
    // files() and subfolders() together, from one pass over the folder.
    static Listing read(const std::string& folder);

    // Makes `folder` the process's current folder.
    static void makeCurrent(const std::string& folder);
    static std::string current();
    // current(), or the root ("/", on Windows "C:\") when the system cannot tell the current
    // folder (it was removed, or a folder above it cannot be read).
    static std::string currentOrRoot();

    // `path` made absolute against the current folder, with "." and ".." resolved by name (links
    // are not followed), the native separator between the pieces and no trailing separator
    // except for the root's ("/", "C:\", "\\server\share\").
    static std::string absolute(const std::string& path);
};
