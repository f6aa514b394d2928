// Saves and loads through the real Windows file API (under Wine on Linux, with the ANSI code
// page 932): names whose second byte is 0x5C, absolute paths on C:, Z: and a mapped drive D:,
// read-only and locked targets, folders and device names where a file is expected.
#include "core/Album.h"
#include "core/Playlist.h"
#include "core/TWorkList.h"
#include "tests/support/TableRows.h"
#include "tests/support/TempFolderTest.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <windows.h>

namespace {

using testfiles::exists;
using testfiles::listFolder;
using testfiles::readFile;
using testfiles::snapshot;
using testfiles::systemText;
using testsupport::PrintTo;
using testsupport::writeFile;

// ソ in code page 932: its second byte is the backslash's.
const std::string kSo = "\x83\x5c";
const std::string kSoUtf8 = "\xe3\x82\xbd";

// The Linux path Wine keeps `path` under ("" where this is no Wine). The ANSI path is widened
// as the ...A functions widen it, from the ANSI code page.
std::string unixPathOf(const std::string& path)
{
    using ToUnix = char*(CDECL*)(const WCHAR*);
    const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix)
        return std::string();
    std::wstring wide(path.size() + 1, L'\0');
    const int n = ::MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()),
                                        wide.data(), static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(n));
    char* unixPath = toUnix(wide.c_str());
    std::string result = unixPath ? unixPath : "";
    ::HeapFree(::GetProcessHeap(), 0, unixPath);
    return result;
}

bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TWorkList pictures(const std::string& prefix, int n)
{
    TWorkList list(PathForm::Windows);
    for (int i = 0; i < n; ++i)
        list.Append(prefix, kSo + std::to_string(i) + ".jpg");
    return list;
}

// A Windows path spelled with backslashes for a Linux path, through Z:, Wine's whole-system drive.
std::string onDriveZ(std::string unixPath)
{
    for (char& c : unixPath)
        if (c == '/')
            c = '\\';
    return "Z:" + unixPath;
}

TEST(CodePage, IsTheJapaneseOne)
{
    ::testing::Test::RecordProperty("code_page", static_cast<int>(::GetACP()));
    EXPECT_EQ(::GetACP(), 932u);
    EXPECT_TRUE(::IsDBCSLeadByte(0x83));
    EXPECT_FALSE(::IsDBCSLeadByte('\\'));
}

// A fresh folder per test at the root of a drive, spelled with backslashes, removed afterwards.
class WindowsFiles : public ::testing::Test
{
protected:
    std::string freshFolder(const std::string& root)
    {
        m_folders.push_back(std::make_unique<testfiles::TempFolder>(root + "velmora-test-", '\\'));
        const std::string& folder = m_folders.back()->path();
        EXPECT_FALSE(folder.empty()) << root << ": " << systemText(::GetLastError());
        return folder;
    }

private:
    std::vector<std::unique_ptr<testfiles::TempFolder>> m_folders;
};

TEST_F(WindowsFiles, NameWhoseSecondByteIs5CIsSavedAndReadBackWhole)
{
    const std::string folder = freshFolder("D:\\");
    const std::string so = folder + "\\" + kSo; // a folder D:\...\ソ
    ASSERT_TRUE(::CreateDirectoryA(so.c_str(), nullptr)) << systemText(::GetLastError());

    // The work list takes the folder's prefix by the same rule: ソ\ , not a cut ソ.
    TWorkList list(PathForm::Windows);
    ASSERT_EQ(list.AddFiles(so, {kSo + ".mp3", "b.mid"}, {true, true}), 2);
    EXPECT_EQ(list.Prefixes()[0], so + "\\");

    const std::string playlist = so + "\\" + kSo + ".m3u";
    const WriteResult saved = WritePlaylist(list, list.Count(), playlist);
    ASSERT_TRUE(saved.ok) << saved.path << ": " << saved.reason;
    const std::string expected = so + "\\" + kSo + ".mp3\r\n" + so + "\\b.mid\r\n";
    EXPECT_EQ(readFile(playlist), expected);
    // Nothing was written beside the folder (a name cut at 0x5C would have gone there).
    EXPECT_EQ(listFolder(folder), std::vector<std::string>{kSo});
    EXPECT_EQ(listFolder(so), std::vector<std::string>{kSo + ".m3u"});

    const PlaylistReadResult read = ReadPlaylist(playlist);
    ASSERT_TRUE(read.opened) << read.reason;
    EXPECT_EQ(read.entries, (std::vector<std::string>{so + "\\" + kSo + ".mp3", so + "\\b.mid"}));

    // On the Linux side the file carries the name in UTF-8.
    const std::string unixPath = unixPathOf(playlist);
    if (!unixPath.empty()) {
        EXPECT_TRUE(endsWith(unixPath, "/" + kSoUtf8 + "/" + kSoUtf8 + ".m3u")) << unixPath;
    }
}

struct DriveCase
{
    const char* label;
    std::string root;
};

class AbsolutePaths : public WindowsFiles, public ::testing::WithParamInterface<DriveCase>
{};

TEST_P(AbsolutePaths, PlaylistIsSavedAndLoadedThere)
{
    const std::string folder = freshFolder(GetParam().root);
    const std::string path = folder + "\\list.m3u";
    TWorkList list(PathForm::Windows);
    list.Append("C:\\Music\\", "a.mp3");
    list.Append("Z:\\" + kSo + "\\", kSo + ".mid");
    writeFile(path, "old\r\n");

    const WriteResult saved = WritePlaylist(list, list.Count(), path);
    ASSERT_TRUE(saved.ok) << saved.path << ": " << saved.reason;
    EXPECT_EQ(readFile(path), "C:\\Music\\a.mp3\r\nZ:\\" + kSo + "\\" + kSo + ".mid\r\n");
    EXPECT_EQ(listFolder(folder), std::vector<std::string>{"list.m3u"});
    EXPECT_EQ(ReadPlaylist(path).entries,
              (std::vector<std::string>{list.FullPath(0), list.FullPath(1)}));

    const std::string unixPath = unixPathOf(path);
    if (!unixPath.empty() && GetParam().root.rfind("Z:", 0) == 0) {
        EXPECT_EQ(onDriveZ(unixPath), path);
    } else if (!unixPath.empty()) {
        EXPECT_TRUE(unixPath.find("/drive_c/") != std::string::npos ||
                    unixPath.find("/dosdevices/c:/") != std::string::npos)
            << unixPath;
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, AbsolutePaths,
                         ::testing::Values(DriveCase{"DriveC", "C:\\"},
                                           DriveCase{"DriveZ",
                                                     onDriveZ(VELMORA_WINDOWS_SCRATCH "/")}),
                         testsupport::RowName());

TEST_F(WindowsFiles, PlaylistAtTheRootOfADrive)
{
    const std::string path =
        "C:\\velmora-root-" + std::to_string(::GetCurrentProcessId()) + kSo + ".m3u";
    const auto before = listFolder("C:");
    TWorkList list(PathForm::Windows);
    list.Append("C:\\", "a.mp3");
    const WriteResult saved = WritePlaylist(list, 1, path);
    EXPECT_TRUE(saved.ok) << saved.path << ": " << saved.reason;
    EXPECT_EQ(readFile(path), "C:\\a.mp3\r\n");
    ::DeleteFileA(path.c_str());
    EXPECT_EQ(listFolder("C:"), before);
}

// The album's index page at the root of drive D:, a folder of the build mapped as a drive. The
// files are left there for the check of their Linux names after the run.
TEST(MappedDrive, AlbumWithItsIndexPageAtTheRootIsWhole)
{
    const std::string index = "D:\\" + kSo + ".html";
    for (const std::string& name : listFolder("D:\\"))
        if (name.find(".html") != std::string::npos)
            ::DeleteFileA(("D:\\" + name).c_str());

    const TWorkList list = pictures("D:\\" + kSo + "\\", 3);
    const WriteResult saved = WriteAlbum(index, list, 1, 2, false, PathForm::Windows);
    ASSERT_TRUE(saved.ok) << saved.path << ": " << saved.reason;

    std::vector<std::string> htmlFiles;
    for (const std::string& name : listFolder("D:\\"))
        if (name.find(".html") != std::string::npos)
            htmlFiles.push_back(name);
    EXPECT_EQ(htmlFiles, (std::vector<std::string>{"000.html", "001.html", kSo + ".html"}));
    EXPECT_EQ(readFile(index), "<HTML>\r\n\t<TITLE>\r\n</TITLE>\r\n\t<BODY>\r\n"
                               "\t\t<A HREF = \"000.html\">000.html</A><P>\r\n"
                               "\t\t<A HREF = \"001.html\">001.html</A><P>\r\n"
                               "\t</BODY>\r\n</HTML>\r\n");
    const std::string page1 = readFile("D:\\001.html");
    EXPECT_NE(page1.find("<IMG SRC = \"D:\\" + kSo + "\\" + kSo + "2.jpg\""), std::string::npos);
    EXPECT_NE(page1.find("<A HREF = \"D:\\" + kSo + ".html\">"), std::string::npos);
    const std::string unixPath = unixPathOf(index);
    if (!unixPath.empty()) {
        EXPECT_TRUE(endsWith(unixPath, "/d:/" + kSoUtf8 + ".html") ||
                    endsWith(unixPath, "/drive-d/" + kSoUtf8 + ".html"))
            << unixPath;
    }
}

// The same album beside an index page in a folder named ソ, on the mapped drive: the pages go
// into that folder, not beside a folder cut at the 0x5C byte.
TEST_F(WindowsFiles, AlbumInAFolderWhoseLastByteIs5C)
{
    const std::string so = freshFolder("D:\\") + "\\" + kSo;
    ASSERT_TRUE(::CreateDirectoryA(so.c_str(), nullptr));
    const WriteResult saved = WriteAlbum(so + "\\" + kSo + ".html", pictures(so + "\\", 3), 2, 1,
                                         true, PathForm::Windows);
    ASSERT_TRUE(saved.ok) << saved.path << ": " << saved.reason;
    EXPECT_EQ(listFolder(so), (std::vector<std::string>{"000.html", "001.html", kSo + ".html"}));
}

// Code page 932 names whose second bytes are '\\' or '|' (表 95 5C, 能 94 5C, ポ 83 7C),
// with markup and URL bytes Windows allows in names, through both writers and back: every
// file lands in the folder named, under its own name, and the playlist reads back the same.
TEST_F(WindowsFiles, OddCodePage932NamesGoThroughBothWritersAndBack)
{
    const std::string hyo = "\x95\x5c", no = "\x94\x5c", po = "\x83\x7c";
    const std::string folder = freshFolder("D:\\") + "\\" + hyo + kSo + no;
    ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr)) << systemText(::GetLastError());
    const std::vector<std::string> names{po + "\x83\x62\x83\x76.mp3", hyo + no + ".jpg",
                                         "a&b %20#1;.jpg", kSo + kSo + kSo + ".gif",
                                         std::string(200, 'x') + kSo + ".mid"};
    TWorkList list(PathForm::Windows);
    ASSERT_EQ(list.AddFiles(folder, names, std::vector<bool>(names.size(), true)),
              static_cast<int>(names.size()));

    const std::string playlist = folder + "\\" + po + hyo + ".m3u";
    const WriteResult saved = WritePlaylist(list, list.Count(), playlist);
    ASSERT_TRUE(saved.ok) << saved.path << ": " << saved.reason;
    std::vector<std::string> fullPaths;
    for (int i = 0; i < list.Count(); ++i)
        fullPaths.push_back(folder + "\\" + names[static_cast<std::size_t>(i)]);
    EXPECT_EQ(ReadPlaylist(playlist).entries, fullPaths);

    const std::string index = folder + "\\" + no + kSo + ".html";
    const WriteResult album = WriteAlbum(index, list, 2, 2, true, PathForm::Windows);
    ASSERT_TRUE(album.ok) << album.path << ": " << album.reason;
    EXPECT_EQ(
        listFolder(folder),
        (std::vector<std::string>{"000.html", "001.html", po + hyo + ".m3u", no + kSo + ".html"}));
    const std::string page1 = readFile(folder + "\\001.html");
    EXPECT_NE(page1.find("<IMG SRC = \"" + folder + "\\" + std::string(200, 'x') + kSo + ".mid\">"),
              std::string::npos);
    EXPECT_NE(page1.find("<A HREF = \"" + index + "\">"), std::string::npos);
    const std::string page0 = readFile(folder + "\\000.html");
    EXPECT_NE(page0.find("<IMG SRC = \"" + folder + "\\a&amp;b %2520%231;.jpg\">"),
              std::string::npos);
    const std::string unixPath = unixPathOf(index);
    if (!unixPath.empty()) {
        EXPECT_TRUE(endsWith(unixPath, "/\xe8\xa1\xa8\xe3\x82\xbd\xe8\x83\xbd/"
                                       "\xe8\x83\xbd\xe3\x82\xbd.html"))
            << unixPath;
    }
}

// Reading through ReadFile in large pieces gives what the reading rules give for the bytes in
// memory, for bytes thick with line ends, NULs and code page 932 lead bytes before '\\'.
TEST_F(WindowsFiles, PlaylistBytesReadThroughTheFileApiAsFromMemory)
{
    const std::string folder = freshFolder("D:\\");
    std::mt19937 random(932);
    const std::string pieces[] = {"\r\n", "\n", "\r",      std::string(1, '\0'), kSo, "\x83", "\\",
                                  "C:\\", "a",  "\xe3\x82"};
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3} << 20}) {
        std::string bytes;
        while (bytes.size() < size)
            bytes += pieces[random() % std::size(pieces)];
        bytes.resize(size);
        const std::string path = folder + "\\" + std::to_string(size) + ".m3u";
        writeFile(path, bytes);
        const PlaylistReadResult read = ReadPlaylist(path);
        ASSERT_TRUE(read.opened) << read.reason;
        EXPECT_TRUE(read.reason.empty()) << read.reason;
        EXPECT_EQ(read.entries, ParsePlaylist(bytes)) << size << " bytes";
    }
    // The first 0x1A ends the file.
    writeFile(folder + "\\eof.m3u", "C:\\a\r\nC:\\b\x1a" + kSo + "\r\n");
    EXPECT_EQ(ReadPlaylist(folder + "\\eof.m3u").entries,
              (std::vector<std::string>{"C:\\a", "C:\\b"}));
}

TEST_F(WindowsFiles, ReadOnlyPlaylistIsRefusedAndKept)
{
    const std::string folder = freshFolder("D:\\");
    const std::string path = folder + "\\" + kSo + ".m3u";
    writeFile(path, "old\r\n");
    ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    const auto before = snapshot(folder);

    const WriteResult saved = WritePlaylist(pictures("C:\\", 2), 2, path);
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.path, path);
    EXPECT_EQ(saved.reason, systemText(ERROR_ACCESS_DENIED));
    EXPECT_EQ(snapshot(folder), before);
    EXPECT_TRUE(::GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST_F(WindowsFiles, AlbumWithOneReadOnlyPageKeepsEveryOldFile)
{
    const std::string folder = freshFolder("D:\\");
    const std::string index = folder + "\\index.html";
    ASSERT_TRUE(WriteAlbum(index, pictures("C:\\old\\", 4), 1, 1, false, PathForm::Windows));
    const std::string page2 = folder + "\\002.html";
    ASSERT_TRUE(::SetFileAttributesA(page2.c_str(), FILE_ATTRIBUTE_READONLY));
    const auto before = snapshot(folder);

    const WriteResult saved =
        WriteAlbum(index, pictures("C:\\new\\", 5), 1, 1, false, PathForm::Windows);
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.path, page2);
    EXPECT_EQ(saved.reason, systemText(ERROR_ACCESS_DENIED));
    EXPECT_EQ(snapshot(folder), before); // every page old, no fifth page, no leftovers
}

// A file another program holds open without sharing cannot be replaced: the save says why in
// the system's words, and once the other program lets go the old bytes are all there.
TEST_F(WindowsFiles, LockedPlaylistIsRefusedAndKept)
{
    const std::string folder = freshFolder("D:\\");
    const std::string path = folder + "\\list.m3u";
    writeFile(path, "old\r\n");
    const auto before = snapshot(folder);
    const HANDLE held = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    const WriteResult saved = WritePlaylist(pictures("C:\\", 1), 1, path);
    const PlaylistReadResult read = ReadPlaylist(path);
    ::CloseHandle(held);

    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.path, path);
    EXPECT_TRUE(saved.reason == systemText(ERROR_ACCESS_DENIED) ||
                saved.reason == systemText(ERROR_SHARING_VIOLATION))
        << saved.reason;
    EXPECT_FALSE(read.opened);
    EXPECT_EQ(read.reason, systemText(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(snapshot(folder), before);
}

TEST_F(WindowsFiles, AlbumWithALockedIndexPageKeepsEveryOldFile)
{
    const std::string folder = freshFolder("D:\\");
    const std::string index = folder + "\\" + kSo + ".html";
    ASSERT_TRUE(WriteAlbum(index, pictures("C:\\old\\", 3), 1, 1, false, PathForm::Windows));
    const auto before = snapshot(folder);
    const HANDLE held = ::CreateFileA(index.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    const WriteResult saved =
        WriteAlbum(index, pictures("C:\\new\\", 2), 1, 1, true, PathForm::Windows);
    ::CloseHandle(held);

    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.path, index);
    EXPECT_FALSE(saved.reason.empty());
    EXPECT_EQ(snapshot(folder), before);
}

TEST_F(WindowsFiles, FoldersAndDeviceNamesAreNoPlaylists)
{
    const std::string folder = freshFolder("D:\\");
    const WriteResult saved = WritePlaylist(pictures("C:\\", 1), 1, folder);
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.path, folder);
    EXPECT_EQ(saved.reason, systemText(ERROR_ACCESS_DENIED));

    for (const std::string& path :
         {folder, std::string("NUL"), std::string("CON"), folder + "\\missing.m3u"}) {
        const PlaylistReadResult read = ReadPlaylist(path);
        EXPECT_FALSE(read.opened) << path;
        EXPECT_FALSE(read.reason.empty()) << path;
    }
    EXPECT_EQ(ReadPlaylist(folder + "\\missing.m3u").reason, systemText(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(listFolder(folder).empty());
}

} // namespace
