// Playlists that are huge, one endless line, random bytes, or cut by NUL and 0x1A: the reader
// gives exactly the entries the reading rules say, and its memory follows the entries, not the
// file.
#include "core/Playlist.h"
#include "tests/fault/FaultSupport.h"
#include "tests/support/Sanitizers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr long kSanitizerSlackKb = testsupport::kAddressSanitizer ? 400 * 1024 : 0;

long peakRssKb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class ReadFaultTest : public fault::ScratchTest
{
protected:
    // Reads `file` in a child and checks the entries and the growth of the peak memory.
    void readMeasured(const std::string& file, const std::vector<std::string>& expected,
                      long maxGrowthKb)
    {
        fault::runInChild(
            [&] {
                const long before = peakRssKb();
                const PlaylistReadResult result = ReadPlaylist(file);
                const long growth = peakRssKb() - before;
                EXPECT_TRUE(result.opened);
                EXPECT_TRUE(result.reason.empty()) << result.reason;
                EXPECT_TRUE(result.entries == expected)
                    << result.entries.size() << " entries, expected " << expected.size();
                EXPECT_LE(growth, maxGrowthKb + kSanitizerSlackKb);
                std::printf("peak memory growth %ld KB\n", growth);
            },
            60);
    }
};

TEST_F(ReadFaultTest, GigabyteOfNulsAfterTheFirstLineGivesTwoEntriesInLittleMemory)
{
    const std::string file = path("huge.m3u");
    ASSERT_TRUE(fault::writeFile(file, "/music/first.mp3\r\n"));
    ASSERT_EQ(::truncate(file.c_str(), 1L << 30), 0); // sparse: no disk used
    // The NULs end the second line's text at once, so it is empty.
    readMeasured(file, {"/music/first.mp3", ""}, 16 * 1024);
}

TEST_F(ReadFaultTest, LineOf256MegabytesIsOneEntryHeldOnce)
{
    const std::string file = path("long.m3u");
    const std::size_t length = 256u << 20;
    {
        std::ofstream out(file, std::ios::binary);
        const std::string block(1u << 20, 'x');
        for (std::size_t written = 0; written < length; written += block.size())
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        ASSERT_TRUE(out.good());
    }
    const std::string lineKb = std::to_string(length / 1024);
    fault::runInChild(
        [&] {
            const long before = peakRssKb();
            const PlaylistReadResult result = ReadPlaylist(file);
            const long growth = peakRssKb() - before;
            ASSERT_EQ(result.entries.size(), 1u);
            EXPECT_EQ(result.entries[0].size(), length);
            EXPECT_EQ(result.entries[0].find_first_not_of('x'), std::string::npos);
            // A growing string may briefly hold its old and new buffers; a second whole copy
            // of the line (the file read whole, then cut) would pass twice the length.
            EXPECT_LE(growth,
                      static_cast<long>(length / 1024 * 7 / 4) + 32 * 1024 + kSanitizerSlackKb)
                << "line " << lineKb << " KB";
            std::printf("peak memory growth %ld KB for a line of %s KB\n", growth, lineKb.c_str());
        },
        60);
    ASSERT_EQ(::unlink(file.c_str()), 0);
}

TEST_F(ReadFaultTest, OddBytesGiveTheEntriesOfTheReadingRules)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        std::vector<std::string> entries;
    };
    const std::string line16mb(16u << 20, 'n');
    // A 0x1A or a NUL just after the reader's first 1 MB chunk, inside a line crossing it.
    std::string acrossChunks(1u << 20, 'a');
    acrossChunks[10] = '\n';
    const std::string cutAtChunk = acrossChunks + std::string("b\0c\r\nd\r\n\x1a"
                                                              "e\r\n",
                                                              12);
    const Case cases[] = {
        {"a line of 16 MB", line16mb + "\r\n" + "next\r\n", {line16mb, "next"}},
        {"NUL and 0x1A",
         std::string("a\0hidden\r\nb\r\n\r\n\x1a"
                     "c\r\n",
                     19),
         {"a", "b", ""}},
        {"0x1A first", "\x1a/music/a.mp3\r\n", {}},
        {"only CRs", "\r\r\r", {}},
        {"NUL and 0x1A across the chunk border",
         cutAtChunk,
         {std::string(10, 'a'), std::string((1u << 20) - 11, 'a') + "b", "d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(fault::writeFile(path("case.m3u"), c.bytes));
        const PlaylistReadResult result = ReadPlaylist(path("case.m3u"));
        EXPECT_TRUE(result.opened);
        EXPECT_TRUE(result.entries == c.entries) << result.entries.size() << " entries";
    }
}

TEST_F(ReadFaultTest, RandomBytesReadFromAFileAsFromMemory)
{
    // 3 MB, so that the file reader's chunk borders fall inside; no 0x1A, so all of it counts.
    std::mt19937 random(20240601);
    std::string bytes(3u << 20, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() % 256);
        if (c == '\x1a')
            c = 'z';
    }
    ASSERT_TRUE(fault::writeFile(path("random.m3u"), bytes));
    const PlaylistReadResult result = ReadPlaylist(path("random.m3u"));
    EXPECT_TRUE(result.opened);
    EXPECT_TRUE(result.entries == ParsePlaylist(bytes));
    EXPECT_GT(result.entries.size(), 10000u);
    for (const std::string& entry : result.entries)
        ASSERT_EQ(entry.find_first_of(std::string("\r\n\0", 3)), std::string::npos);
}

} // namespace
