// Names the file system allows but text tools stumble over, taken from a real folder listing
// through the work list into both writers and back through the reader: every path must come
// back byte for byte, or the save must refuse it by name.
#include "core/Album.h"
#include "core/Playlist.h"
#include "core/TWorkList.h"
#include "tests/fault/FaultSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fault::exists;
using fault::readFile;

// The picture sources of an album page, decoded as a browser reads the attribute.
std::vector<std::string> sourcesOf(const std::string& page)
{
    std::vector<std::string> sources;
    const std::string open = "<IMG SRC = \"";
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
        at += open.size();
        const std::size_t end = page.find('"', at);
        std::string decoded;
        for (std::size_t i = at; i < end; ++i) {
            if (page.compare(i, 6, "&quot;") == 0) {
                decoded += '"';
                i += 5;
            } else if (page.compare(i, 4, "&lt;") == 0 || page.compare(i, 4, "&gt;") == 0) {
                decoded += page[i + 1] == 'l' ? '<' : '>';
                i += 3;
            } else if (page[i] == '%') {
                decoded += static_cast<char>(std::stoi(page.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += page[i];
            }
        }
        sources.push_back(decoded);
    }
    return sources;
}

bool everyLineEndsInCrLf(const std::string& bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if ((bytes[i] == '\n') != (i > 0 && bytes[i - 1] == '\r' && bytes[i] == '\n') ||
            (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')))
            return false;
    return bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0;
}

class NameTest : public fault::ScratchTest
{
protected:
    void SetUp() override
    {
        fault::ScratchTest::SetUp();
        m_pictures = path("pictures");
        ASSERT_EQ(::mkdir(m_pictures.c_str(), 0755), 0);
        // Folders nested until the path is 4,000 bytes long.
        m_deep = m_pictures;
        while (m_deep.size() + 1 + 200 < kDeepLength - 2)
            m_deep += "/" + std::string(200, 'd');
        m_deep += "/" + std::string(kDeepLength - m_deep.size() - 1, 'e');
        for (std::size_t slash = m_pictures.size() + 1; slash != std::string::npos;) {
            slash = m_deep.find('/', slash + 1);
            ASSERT_EQ(::mkdir(m_deep.substr(0, slash).c_str(), 0755), 0) << std::strerror(errno);
        }
    }

    std::string m_pictures;
    static constexpr std::size_t kDeepLength = 3991; // with "/deep.jpg", 4,000 bytes
    std::string m_deep;
};

TEST_F(NameTest, OddNamesGoThroughBothWritersAndBack)
{
    const std::vector<std::string> plain = {
        "\xff\xfe not UTF-8.jpg",       "\xe3\x81 cut UTF-8.jpg", "\x83\x5c code page 932.jpg",
        std::string(251, 'n') + ".jpg", "\"<b>&#?%.jpg",
    };
    const std::vector<std::string> broken = {"line\nbreak.jpg", "carriage\rreturn.jpg"};
    for (const std::vector<std::string>* names : {&plain, &broken})
        for (const std::string& name : *names)
            ASSERT_TRUE(fault::writeFile(m_pictures + "/" + name, "picture")) << name;
    ASSERT_TRUE(fault::writeFile(m_deep + "/deep.jpg", "picture"));
    ASSERT_EQ((m_deep + "/deep.jpg").size(), 4000u);

    // The folder listing, in its order, every file selected, as the add button does.
    std::vector<std::string> listed;
    for (const std::string& name : fault::listFolder(m_pictures))
        if (name != std::string(200, 'd'))
            listed.push_back(name);
    ASSERT_EQ(listed.size(), plain.size() + broken.size());
    TWorkList list(PathForm::Posix);
    list.AddFiles(m_pictures, listed, std::vector<bool>(listed.size(), true));
    list.AddFiles(m_deep + "/", {"deep.jpg"}, {true});
    ASSERT_EQ(list.Count(), static_cast<int>(listed.size()) + 1);
    std::vector<std::string> fullPaths;
    for (int i = 0; i < list.Count(); ++i) {
        fullPaths.push_back(list.FullPath(i));
        EXPECT_TRUE(exists(fullPaths.back())) << fullPaths.back();
    }

    // The album takes every name, line breaks included, and each SRC names its file.
    const std::string index = m_deep + "/index.html";
    const WriteResult album = WriteAlbum(index, list, 2, 3, false, PathForm::Posix);
    ASSERT_TRUE(album.ok) << album.path << ": " << album.reason;
    std::vector<std::string> sources;
    for (const char* page : {"/000.html", "/001.html"}) {
        const std::string bytes = readFile(m_deep + page);
        EXPECT_TRUE(everyLineEndsInCrLf(bytes)) << page;
        for (const std::string& source : sourcesOf(bytes))
            sources.push_back(source);
    }
    EXPECT_EQ(sources, fullPaths);
    EXPECT_TRUE(everyLineEndsInCrLf(readFile(index)));

    // A playlist line cannot hold a line break: the save is refused by the entry's path, and the
    // old playlist stays.
    const std::string playlist = m_deep + "/" + "list.m3u";
    ASSERT_TRUE(fault::writeFile(playlist, "/music/old.mp3\r\n"));
    const WriteResult refused = WritePlaylist(list, list.Count(), playlist);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.path == m_pictures + "/" + broken[0] ||
                refused.path == m_pictures + "/" + broken[1])
        << refused.path;
    EXPECT_EQ(readFile(playlist), "/music/old.mp3\r\n");

    // Without them every path comes back byte for byte, into a file of a 255-byte name.
    TWorkList storable(PathForm::Posix);
    std::vector<std::string> expected;
    for (int i = 0; i < list.Count(); ++i) {
        if (list.Names()[static_cast<std::size_t>(i)].find_first_of("\r\n") != std::string::npos)
            continue;
        storable.Append(list.Prefixes()[static_cast<std::size_t>(i)],
                        list.Names()[static_cast<std::size_t>(i)]);
        expected.push_back(list.FullPath(i));
    }
    const std::string longName = m_pictures + "/" + std::string(251, 'l') + ".m3u";
    for (const std::string& target : {playlist, longName}) {
        SCOPED_TRACE(target.size());
        const WriteResult written = WritePlaylist(storable, storable.Count(), target);
        ASSERT_TRUE(written.ok) << written.reason;
        const PlaylistReadResult read = ReadPlaylist(target);
        EXPECT_EQ(read.entries, expected);
        for (const std::string& entry : read.entries)
            EXPECT_TRUE(exists(entry)) << entry;
    }
    EXPECT_TRUE(fault::leftovers(m_deep).empty());
    EXPECT_TRUE(fault::leftovers(m_pictures).empty());
}

} // namespace
