/*
 * Tests WriteAlbum, which writes a work list of pictures as numbered HTML pages plus an index
 * page, by reading the files back from a temporary folder. Some tests compare sizes with formulas
 * kept here, others compare exact bytes, escaped picture paths or the files left in the folder.
 * The path form decides both the encoding of the link texts and the escaping rules, so a test
 * gives its list and WriteAlbum the same form. The pictures themselves need not exist, as only
 * their paths matter.
 */
#include "core/Album.h"
#include "tests/support/TableRows.h"
#include "tests/support/TempFolderTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::exists;
using testsupport::leftovers;
using testsupport::listFolder;
using testsupport::PrintTo;
using testsupport::readFile;
using testsupport::writeFile;

// The link texts, to the previous, the next and the top page, in both encodings.
const std::string kPrevCp932 = "\x91\x4f\x82\xcc\x83\x79\x81\x5b\x83\x57\x82\xd6";
const std::string kNextCp932 = "\x8e\x9f\x82\xcc\x83\x79\x81\x5b\x83\x57\x82\xd6";
const std::string kTopCp932 = "\x83\x67\x83\x62\x83\x76\x82\xcc\x83\x79\x81\x5b\x83\x57\x82\xd6";
// In UTF-8 these texts take 18, 18 and 24 bytes, against 12, 12 and 16 in code page 932. The page
// size formulas below count the shorter ones and so do not fit pages in the Posix form.
const std::string kPrevUtf8 = "前のページへ";
const std::string kNextUtf8 = "次のページへ";
const std::string kTopUtf8 = "トップのページへ";

// Length of x in decimal, as a page's title shows it: 0 gives 1 and 1000 gives 4. A minus sign
// would be counted too, so x must not be negative.
int digits(int x)
{
    return static_cast<int>(std::to_string(x).size());
}

// Length of a page number in a file name, where it is padded to three digits: 7 takes 3 as 007,
// and 1000 takes 4.
int atLeast3Digits(int x)
{
    return std::max(3, digits(x));
}

// A work list of n pictures whose full paths have different lengths.
TWorkList pictures(int n, PathForm form)
{
    // Entry i gets i % 7 leading letters n: 0.jpg, n1.jpg and so on up to nnnnnn6.jpg, then 7.jpg
    // again. With mixed lengths, a picture put on the wrong page can show up in that page's byte
    // count.
    TWorkList list(form);
    const std::string prefix = form == PathForm::Windows ? "C:\\pics\\" : "/pics/";
    for (int i = 0; i < n; ++i)
        list.Append(prefix,
                    std::string(static_cast<std::size_t>(i % 7), 'n') + std::to_string(i) + ".jpg");
    return list;
}

// The album's sizes by the format's formulas, for the Windows form and paths without bytes
// that need escaping.
std::vector<std::size_t> expectedPageSizes(const TWorkList& list, int rows, int columns,
                                           bool originalSize, std::size_t t)
{
    const int n = list.Count();
    // Both factors must be positive, since the product is a divisor in the next step.
    const int perPage = rows * columns;
    // Rounds up: 5 pictures at 4 a page give 8 / 4 = 2 pages, while 12 at 6 give 17 / 6 = 2, with
    // no empty third page.
    const int pages = (n + perPage - 1) / perPage;
    std::vector<std::size_t> sizes;
    for (int p = 0; p < pages; ++p) {
        // The 93 bytes are the HTML, TITLE, BODY and TABLE lines, including the CR LF after the
        // title's number. Each row adds 9 bytes for its opening TR line and 10 for its closing
        // one, whether or not it holds a picture.
        std::size_t size =
            93 + static_cast<std::size_t>(digits(p)) + 19 * static_cast<std::size_t>(rows);
        // A cell takes 42 bytes around the path: 10 for the TD line, 17 before the path, 4 after
        // it and 11 for the closing line. The fixed size adds 29 for HEIGHT and WIDTH, hence 71.
        // The last page stops at n, and its missing cells add nothing.
        for (int i = p * perPage; i < std::min(n, (p + 1) * perPage); ++i)
            size += (originalSize ? 42 : 71) + list.FullPath(i).size();
        // A link to a neighbour is 41 bytes plus the page number: 13 up to the opening quote, 5
        // for .html, 2 to close the tag, 12 for the text and 9 for the rest of the line. The first
        // page has no previous link and the last has no next link.
        if (p > 0)
            size += 41 + static_cast<std::size_t>(atLeast3Digits(p - 1));
        if (p < pages - 1)
            size += 41 + static_cast<std::size_t>(atLeast3Digits(p + 1));
        // The link to the index has a text of 16 bytes and no added .html: 13 + 2 + 16 + 9 = 40,
        // plus t, the length of the index path as given.
        size += 40 + t;
        sizes.push_back(size);
    }
    return sizes;
}

// The index has 56 fixed bytes and 34 for each link plus the page number twice, since the file
// name is both target and text: 40 bytes for 000.html, 42 for 1000.html. No translated text is
// involved, so the sum holds in both path forms.
std::size_t expectedIndexSize(std::size_t pages)
{
    std::size_t size = 56;
    for (std::size_t k = 0; k < pages; ++k)
        size += 34 + 2 * static_cast<std::size_t>(atLeast3Digits(static_cast<int>(k)));
    return size;
}

// Every line ends in CR LF: no lone CR or LF, and the file ends with CR LF.
bool allLinesEndInCrLf(const std::string& bytes)
{
    // An empty or one-byte file fails here, so the loop can rely on a final CR LF.
    if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0)
        return false;
    // An LF needs a CR before it and a CR needs an LF after it. The position is tested first in
    // each condition, so neither end of the string is overrun.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            return false;
        if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))
            return false;
    }
    return true;
}

// Counts matches that may overlap, as each search starts one byte after the last hit: aa is found
// twice in aaa.
std::size_t countOf(const std::string& haystack, const std::string& needle)
{
    std::size_t count = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
        ++count;
    return count;
}

class Album : public testsupport::TempFolderTest
{
protected:
    // Full path of page p in the test's own folder. It does not fit an album whose index lies in a
    // subfolder, since pages go beside the index.
    std::string page(int p) const { return path(AlbumPageName(p)); }
};

// An album of n pictures on a grid of rows by columns; originalSize leaves out the HEIGHT and
// WIDTH attributes.
struct SizeCase
{
    const char* label;
    int n;
    int rows;
    int columns;
    bool originalSize;
};

// A class of its own, because GoogleTest wants a single fixture class for a whole suite, and
// TEST_P needs the parameter interface that Album lacks.
class AlbumSizes : public Album, public ::testing::WithParamInterface<SizeCase>
{};

TEST_P(AlbumSizes, FollowTheFormulasAndEveryLineEndsInCrLf)
{
    const SizeCase& c = GetParam();
    const TWorkList list = pictures(c.n, PathForm::Windows);
    const std::string index = path("album.html");
    ASSERT_TRUE(WriteAlbum(index, list, c.rows, c.columns, c.originalSize, PathForm::Windows));

    // The index path is counted at its raw length, so the temporary folder's path must hold
    // nothing that gets escaped.
    const auto sizes = expectedPageSizes(list, c.rows, c.columns, c.originalSize, index.size());
    std::vector<std::string> expectedNames{"album.html"};
    for (std::size_t p = 0; p < sizes.size(); ++p) {
        const std::string bytes = readFile(page(static_cast<int>(p)));
        EXPECT_EQ(bytes.size(), sizes[p]) << "page " << p;
        EXPECT_TRUE(allLinesEndInCrLf(bytes)) << "page " << p;
        // Compares two truth values: the attribute is missing exactly when the original size was
        // asked for.
        EXPECT_EQ(bytes.find("HEIGHT") == std::string::npos, c.originalSize) << "page " << p;
        EXPECT_EQ(bytes.find("WIDTH") == std::string::npos, c.originalSize) << "page " << p;
        expectedNames.push_back(AlbumPageName(static_cast<int>(p)));
    }
    const std::string indexBytes = readFile(index);
    EXPECT_EQ(indexBytes.size(), expectedIndexSize(sizes.size()));
    EXPECT_TRUE(allLinesEndInCrLf(indexBytes));
    // Exactly the pages and the index: no empty page after a full one, no temporaries.
    std::sort(expectedNames.begin(), expectedNames.end());
    // The comparison depends on order, hence the sort: album.html was put first in the list but
    // belongs after names that begin with a digit.
    EXPECT_EQ(listFolder(dir()), expectedNames);
}

// The rows cover the edges of paging: 12 pictures on 2x3 fill two pages exactly, 16 on 5x3 leave
// one picture for page 1, 30 on 1x1 bring in two-digit titles, and 400 on 3x1 give 134 pages, the
// last with picture 399 alone.
INSTANTIATE_TEST_SUITE_P(Table, AlbumSizes,
                         ::testing::Values(SizeCase{"Three2x2Fixed", 3, 2, 2, false},
                                           SizeCase{"Four2x2Original", 4, 2, 2, true},
                                           SizeCase{"Five2x2Fixed", 5, 2, 2, false},
                                           SizeCase{"Seven1x3Fixed", 7, 1, 3, false},
                                           SizeCase{"Seven1x3Original", 7, 1, 3, true},
                                           SizeCase{"One5x3", 1, 5, 3, false},
                                           SizeCase{"FullPagesOnly", 12, 2, 3, false},
                                           SizeCase{"OneMoreThanAPage", 16, 5, 3, true},
                                           SizeCase{"OnePicturePerPage", 30, 1, 1, true},
                                           SizeCase{"ManyPages", 400, 3, 1, false}),
                         testsupport::RowName());

// Sum of the raw path lengths, the ΣL of the examples below. It matches the bytes in a page only
// for paths that need no escaping.
std::size_t sumOfPaths(const TWorkList& list)
{
    std::size_t sum = 0;
    for (int i = 0; i < list.Count(); ++i)
        sum += list.FullPath(i).size();
    return sum;
}

TEST_F(Album, WorkedExamplesHaveTheirByteCounts)
{
    const std::string index = path("i.html");
    const std::size_t t = index.size();
    struct Example
    {
        int n, rows, columns;
        bool originalSize;
        std::size_t pageConstant; // single-page albums: the page is this + ΣL + t
        std::size_t indexSize;
        std::size_t pages;
    };
    // Three pictures on 2x2 at the fixed size: 93 + 1 for the title + 2 * 19 for the rows + 3 * 71
    // for the cells + 40 for the top link = 385. Four at the original size: 93 + 1 + 38 + 4 * 42 +
    // 40 = 340.
    for (const Example& e :
         {Example{3, 2, 2, false, 385, 96, 1}, Example{4, 2, 2, true, 340, 96, 1},
          Example{1, 5, 3, false, 300, 96, 1}, Example{5, 2, 2, false, 0, 136, 2},
          Example{7, 1, 3, false, 0, 176, 3}}) {
        SCOPED_TRACE(testing::Message() << e.n << " entries " << e.rows << "x" << e.columns);
        const TWorkList list = pictures(e.n, PathForm::Windows);
        ASSERT_TRUE(WriteAlbum(index, list, e.rows, e.columns, e.originalSize, PathForm::Windows));
        EXPECT_EQ(readFile(index).size(), e.indexSize);
        // Zero marks an album of several pages, for which only the index size and the number of
        // files are checked.
        if (e.pageConstant != 0) {
            EXPECT_EQ(readFile(page(0)).size(), e.pageConstant + sumOfPaths(list) + t);
        }
        // The 1 is the index; a temporary file left behind would raise the count.
        EXPECT_EQ(listFolder(dir()).size(), e.pages + 1);
        // Removing the pages leaves the next example nothing but the index, which it overwrites,
        // so the count above never includes pages of an earlier example, whatever their order.
        for (std::size_t p = 0; p < e.pages; ++p)
            ASSERT_EQ(::unlink(page(static_cast<int>(p)).c_str()), 0);
    }
}

TEST_F(Album, OnePictureOnFiveByThreeLeavesOutCellsAndWritesEmptyRowPairs)
{
    const TWorkList list = pictures(1, PathForm::Posix);
    ASSERT_TRUE(WriteAlbum(path("i.html"), list, 5, 3, false, PathForm::Posix));
    const std::string bytes = readFile(page(0));
    EXPECT_EQ(countOf(bytes, "<TD>"), 1u);
    // A short page leaves out its missing cells but not its missing rows: the picture takes the
    // first of 5 rows, so 4 pairs of TR lines stand empty.
    EXPECT_EQ(countOf(bytes, "\t\t\t<TR>\r\n\t\t\t</TR>\r\n"), 4u);
    // An album of a single page has no neighbours to link to, so the one link leads to the index.
    EXPECT_EQ(countOf(bytes, "<A HREF"), 1u);
    EXPECT_NE(bytes.find(kTopUtf8), std::string::npos);
}

TEST_F(Album, LastPageAndIndexMatchByteForByteInThePosixForm)
{
    TWorkList list(PathForm::Posix);
    for (int i = 0; i < 5; ++i)
        list.Append("/p/", std::to_string(i) + ".jpg");
    const std::string index = path("index.html");
    // Five pictures on 2x2: page 0 holds 0 to 3, and page 1 holds picture 4 and an empty second
    // row.
    ASSERT_TRUE(WriteAlbum(index, list, 2, 2, false, PathForm::Posix));

    // The link to page 0 is a bare file name, relative to the page, while the link to the index
    // carries the whole path passed to WriteAlbum.
    const std::string expectedPage1 =
        "<HTML>\r\n"
        "\t<TITLE>\r\n"
        "1\r\n"
        "\t</TITLE>\r\n"
        "\t<BODY>\r\n"
        "\t\t<TABLE BORDER = 0>\r\n"
        "\t\t\t<TR>\r\n"
        "\t\t\t\t<TD>\r\n"
        "\t\t\t\t\t<IMG SRC = \"/p/4.jpg\" HEIGHT = \"240\" WIDTH = \"320\">\r\n"
        "\t\t\t\t</TD>\r\n"
        "\t\t\t</TR>\r\n"
        "\t\t\t<TR>\r\n"
        "\t\t\t</TR>\r\n"
        "\t\t</TABLE>\r\n"
        "\t\t<A HREF = \"000.html\">" +
        kPrevUtf8 +
        "</A><P>\r\n"
        "\t\t<A HREF = \"" +
        index + "\">" + kTopUtf8 +
        "</A><P>\r\n"
        "\t</BODY>\r\n"
        "</HTML>\r\n";
    EXPECT_EQ(readFile(page(1)), expectedPage1);

    const std::string page0 = readFile(page(0));
    // The 22 bytes are 8 + 10 for the first two lines, 3 for the title line and a tab. The title
    // is a plain 0 although the file is named 000.html.
    EXPECT_EQ(page0.substr(0, 22), "<HTML>\r\n\t<TITLE>\r\n0\r\n\t");
    EXPECT_NE(page0.find("\t\t</TABLE>\r\n\t\t<A HREF = \"001.html\">" + kNextUtf8 +
                         "</A><P>\r\n\t\t<A HREF = \"" + index + "\">" + kTopUtf8 +
                         "</A><P>\r\n\t</BODY>\r\n</HTML>\r\n"),
              std::string::npos);

    // Unlike a page, the index has an empty title and no tab before the closing TITLE tag.
    EXPECT_EQ(readFile(index), "<HTML>\r\n"
                               "\t<TITLE>\r\n"
                               "</TITLE>\r\n"
                               "\t<BODY>\r\n"
                               "\t\t<A HREF = \"000.html\">000.html</A><P>\r\n"
                               "\t\t<A HREF = \"001.html\">001.html</A><P>\r\n"
                               "\t</BODY>\r\n"
                               "</HTML>\r\n");
}

TEST_F(Album, MiddlePageMatchesByteForByteInTheWindowsForm)
{
    // In the folder's name, 0x83 0x5C is one character of code page 932. Its second byte equals a
    // backslash and has to reach the page unchanged, like the real separator after it.
    TWorkList list(PathForm::Windows);
    for (int i = 0; i < 7; ++i)
        list.Append("D:\\\x83\x5c\\", std::to_string(i) + ".gif");
    const std::string index = path("top.html");
    ASSERT_TRUE(WriteAlbum(index, list, 1, 3, true, PathForm::Windows));

    std::string expected = "<HTML>\r\n\t<TITLE>\r\n1\r\n\t</TITLE>\r\n\t<BODY>\r\n"
                           "\t\t<TABLE BORDER = 0>\r\n"
                           "\t\t\t<TR>\r\n";
    // Seven pictures at three a page put 3, 4 and 5 on page 1, the only one of the three pages
    // with both neighbours.
    for (int i = 3; i < 6; ++i)
        expected += "\t\t\t\t<TD>\r\n\t\t\t\t\t<IMG SRC = \"D:\\\x83\x5c\\" + std::to_string(i) +
                    ".gif\">\r\n\t\t\t\t</TD>\r\n";
    expected += "\t\t\t</TR>\r\n"
                "\t\t</TABLE>\r\n"
                "\t\t<A HREF = \"000.html\">" +
                kPrevCp932 + "</A><P>\r\n\t\t<A HREF = \"002.html\">" + kNextCp932 +
                "</A><P>\r\n\t\t<A HREF = \"" + index + "\">" + kTopCp932 +
                "</A><P>\r\n\t</BODY>\r\n</HTML>\r\n";
    EXPECT_EQ(readFile(page(1)), expected);
}

TEST_F(Album, PageOneThousandIsNamed1000Html)
{
    // At one picture a page this gives pages 0 to 1000, so the numbering passes from three digits
    // to four.
    const TWorkList list = pictures(1001, PathForm::Windows);
    const std::string index = path("index.html");
    ASSERT_TRUE(WriteAlbum(index, list, 1, 1, false, PathForm::Windows));

    const std::string last = readFile(path("1000.html"));
    EXPECT_EQ(last.substr(0, 24), "<HTML>\r\n\t<TITLE>\r\n1000\r\n");
    EXPECT_NE(last.find("<A HREF = \"999.html\">"), std::string::npos);
    EXPECT_NE(readFile(path("999.html")).find("<A HREF = \"1000.html\">"), std::string::npos);
    EXPECT_EQ(readFile(page(0)).substr(0, 21), "<HTML>\r\n\t<TITLE>\r\n0\r\n");
    const auto sizes = expectedPageSizes(list, 1, 1, false, index.size());
    // Page 1000 links back with three digits and page 999 links forward with four, so a number
    // padded or cut to one fixed width would change a size.
    EXPECT_EQ(last.size(), sizes[1000]);
    EXPECT_EQ(readFile(path("999.html")).size(), sizes[999]);
    EXPECT_FALSE(exists(path("1001.html")));

    const std::string indexBytes = readFile(index);
    // A thousand links with three digits take 40 bytes each and the one to 1000.html takes 42: 56
    // + 40000 + 42 = 40098.
    EXPECT_EQ(indexBytes.size(), 56u + 40u * 1000u + 42u);
    EXPECT_NE(indexBytes.find("\t\t<A HREF = \"999.html\">999.html</A><P>\r\n"
                              "\t\t<A HREF = \"1000.html\">1000.html</A><P>\r\n\t</BODY>"),
              std::string::npos);
}

// In the Windows form the index page's folder is found by the code page 932 rule: the 0x5C
// second byte of a name such as "\x83\x5c.html" is part of a character, not a separator.
TEST_F(Album, WindowsFormIndexWhoseNameHoldsA5CSecondByteKeepsPagesInItsFolder)
{
    const std::string index = path("\x83\x5c.html");
    const TWorkList list = pictures(3, PathForm::Windows);
    ASSERT_TRUE(WriteAlbum(index, list, 1, 2, false, PathForm::Windows));
    // Taking 0x5C for a separator would end the folder's path in the middle of the file name, and
    // the pages would not land here. Three pictures at two a page give the two pages listed.
    EXPECT_EQ(listFolder(dir()),
              (std::vector<std::string>{"000.html", "001.html", "\x83\x5c.html"}));
    EXPECT_NE(readFile(page(1)).find("<A HREF = \"" + index + "\">"), std::string::npos);
    EXPECT_NE(readFile(index).find("<A HREF = \"001.html\">001.html</A>"), std::string::npos);
}

TEST_F(Album, IndexNamed000HtmlReplacesPageZero)
{
    const TWorkList list = pictures(5, PathForm::Posix);
    // The index path is the very file that page 0 goes to. The index has to win, so it must reach
    // the disk after page 0.
    ASSERT_TRUE(WriteAlbum(page(0), list, 2, 2, false, PathForm::Posix));
    const std::string bytes = readFile(page(0));
    // An index of two pages has 56 + 2 * 40 = 136 bytes. This size and the link text tell it from
    // page 0; the first 18 bytes are the same in both.
    EXPECT_EQ(bytes.size(), 136u);
    EXPECT_EQ(bytes.substr(0, 18), "<HTML>\r\n\t<TITLE>\r\n");
    EXPECT_NE(bytes.find("001.html</A>"), std::string::npos);
    EXPECT_NE(readFile(page(1)).find("<A HREF = \"" + page(0) + "\">"), std::string::npos);
    EXPECT_EQ(listFolder(dir()), (std::vector<std::string>{"000.html", "001.html"}));
}

TEST_F(Album, ShorterAlbumLeavesHigherOldPagesAlone)
{
    // Twenty pictures at two a page give pages 0 to 9. Pages 7 and 9 stand for those beyond the
    // shorter album, which has only 0 and 1.
    const TWorkList big = pictures(20, PathForm::Posix);
    ASSERT_TRUE(WriteAlbum(path("index.html"), big, 1, 2, false, PathForm::Posix));
    const std::string old7 = readFile(page(7));
    const std::string old9 = readFile(page(9));

    const TWorkList small = pictures(3, PathForm::Posix);
    ASSERT_TRUE(WriteAlbum(path("index.html"), small, 1, 2, false, PathForm::Posix));
    EXPECT_EQ(readFile(page(7)), old7);
    EXPECT_EQ(readFile(page(9)), old9);
    // The index lists just the two new pages, although old pages 2 to 9 are still in the folder.
    EXPECT_EQ(readFile(path("index.html")).size(), 56u + 2 * 40u);
    // Page 1 is now the last page: no next link to the old page 2.
    EXPECT_EQ(readFile(page(1)).find("002.html"), std::string::npos);
    // The old pages are still there at this point, so they must not count as leftovers.
    EXPECT_TRUE(leftovers(dir()).empty());
}

// The name goes in as the whole path, with an empty prefix; src is the text expected between the
// quotes of the SRC attribute.
struct EscapeCase
{
    const char* label;
    PathForm form;
    std::string name;
    std::string src;
};

class PathEscaping : public Album, public ::testing::WithParamInterface<EscapeCase>
{};

TEST_P(PathEscaping, PicturePathInSrc)
{
    const EscapeCase& c = GetParam();
    TWorkList list(c.form);
    list.Append("", c.name);
    ASSERT_TRUE(WriteAlbum(path("i.html"), list, 1, 1, true, c.form));
    const std::string bytes = readFile(page(0));
    const std::string open = "<IMG SRC = \"";
    const std::size_t from = bytes.find(open) + open.size();
    // The end is found by the text that follows the value at the original size, not by the next
    // quote. A quote left unescaped in the path would thus appear in the comparison and fail it.
    const std::size_t to = bytes.find("\">\r\n\t\t\t\t</TD>", from);
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(bytes.substr(from, to - from), c.src);
}

// A percent code is the byte's value in upper-case hex: in /50%#1?.jpg, % becomes %25, # becomes
// %23 and ? becomes %3F. The rules interact: where # follows an ampersand, it turns into %23, so
// the ampersand no longer starts a reference and stays as it is. The form decides about
// backslashes and bytes that are not well-formed UTF-8: the Posix form encodes them, the Windows
// form keeps them.
INSTANTIATE_TEST_SUITE_P(
    Table, PathEscaping,
    ::testing::Values(
        EscapeCase{"MarkupPosix", PathForm::Posix, "/a\"b<c>d.jpg", "/a&quot;b&lt;c&gt;d.jpg"},
        EscapeCase{"MarkupWindows", PathForm::Windows, "C:\\\"<>.jpg", "C:\\&quot;&lt;&gt;.jpg"},
        EscapeCase{"PercentHashQuestion", PathForm::Posix, "/50%#1?.jpg", "/50%25%231%3F.jpg"},
        EscapeCase{"PercentWindows", PathForm::Windows, "C:\\a%b#?.jpg", "C:\\a%25b%23%3F.jpg"},
        EscapeCase{"ControlBytesUpperHex", PathForm::Posix, "/\x01\t\x1f\x7f.jpg",
                   "/%01%09%1F%7F.jpg"},
        EscapeCase{"BackslashPosix", PathForm::Posix, "/a\\b.jpg", "/a%5Cb.jpg"},
        EscapeCase{"BackslashWindowsKept", PathForm::Windows, "C:\\a\\b.jpg", "C:\\a\\b.jpg"},
        // A folder "X|" at the root would read as the drive X: in a file URL.
        EscapeCase{"PipePosix", PathForm::Posix, "/X|/a|b.jpg", "/X%7C/a%7Cb.jpg"},
        // On Windows 0x7C is only ever the second byte of a character such as ポ.
        EscapeCase{"PipeAsSecondByteWindowsKept", PathForm::Windows, "C:\\\x83\x7c.jpg",
                   "C:\\\x83\x7c.jpg"},
        EscapeCase{"InnerBlanksKeptAmpersandBeforeLetterEscaped", PathForm::Posix,
                   "/My Pics/a&b .jpg", "/My Pics/a&amp;b .jpg"},
        // A '&' that cannot start a character reference is kept; one that could is written
        // as "&amp;", whether or not a reference by that name exists or ends in ';'.
        EscapeCase{"AmpersandBeforeOtherKept", PathForm::Posix, "/R & B/&-&_&.&;&",
                   "/R & B/&-&_&.&;&"},
        EscapeCase{"ReferenceLookalikes", PathForm::Posix, "/idx&amp;dir/lt&lt&sol;&#47;&x",
                   "/idx&amp;amp;dir/lt&amp;lt&amp;sol;&%2347;&amp;x"},
        EscapeCase{"AmpersandWindows", PathForm::Windows, "C:\\&amp;\\\x83\x5c&#.jpg",
                   "C:\\&amp;amp;\\\x83\x5c&%23.jpg"},
        // A name of blanks only, or ending in blanks: URL parsing would drop blanks at the end.
        EscapeCase{"BlanksAtTheEndEncoded", PathForm::Posix, "/a/  ", "/a/%20%20"},
        EscapeCase{"TrailingBlankOfName", PathForm::Posix, "/a/b c ", "/a/b c%20"},
        EscapeCase{"LeadingBlankOfValue", PathForm::Windows, " C:\\ a.jpg ", "%20C:\\ a.jpg%20"},
        EscapeCase{"LeadingDashKept", PathForm::Posix, "/-/--x.jpg", "/-/--x.jpg"},
        // Bytes that are not well-formed UTF-8 are percent-encoded one by one; well-formed
        // characters beside them stay as they are.
        EscapeCase{"Cp932NameOnPosix", PathForm::Posix, "/\x83\x5c\x82\xa0.jpg",
                   "/%83%5C%82%A0.jpg"},
        EscapeCase{"MixedEncodings", PathForm::Posix, "/\xe3\x81\x82\x83\x65\xe3\x81\x82.jpg",
                   "/\xe3\x81\x82%83e\xe3\x81\x82.jpg"},
        EscapeCase{"TruncatedAndStrayBytes", PathForm::Posix, "/\xe3\x81.\x80\xff\xf0\x9f\x98",
                   "/%E3%81.%80%FF%F0%9F%98"},
        EscapeCase{"OverlongAndSurrogate", PathForm::Posix, "/\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80",
                   "/%C0%AF%ED%A0%80%F4%90%80%80"},
        EscapeCase{"Cp932KeptOnWindows", PathForm::Windows, "C:\\\x83\x65\x82\xa0.jpg",
                   "C:\\\x83\x65\x82\xa0.jpg"},
        EscapeCase{"DoubleByteWithSecondByte5CKept", PathForm::Windows,
                   "D:\\\x83\x5c\\\x82\xa0.jpg", "D:\\\x83\x5c\\\x82\xa0.jpg"},
        EscapeCase{"Utf8Kept", PathForm::Posix, "/\xe3\x81\x82\xf0\x9f\x98\x80.jpg",
                   "/\xe3\x81\x82\xf0\x9f\x98\x80.jpg"},
        EscapeCase{"OtherAsciiKept", PathForm::Posix, "/a'b=c;d:e@f+g,h(i)[j]{k}~!$*.jpg",
                   "/a'b=c;d:e@f+g,h(i)[j]{k}~!$*.jpg"}),
    testsupport::RowName());

// A prefix may end anywhere (Append takes any pair): the SRC is the full path escaped as one
// value, so a '&' at the prefix's end sees the name's letters, blanks count as at the edge only at
// the edge of the whole path, and a character split between the pieces stays one character.
struct SplitCase
{
    const char* label;
    PathForm form;
    std::string prefix;
    std::string name;
    std::string src;
};

class SplitPathEscaping : public Album, public ::testing::WithParamInterface<SplitCase>
{};

TEST_P(SplitPathEscaping, PrefixAndNameAreEscapedAsOneValue)
{
    const SplitCase& c = GetParam();
    TWorkList list(c.form);
    list.Append(c.prefix, c.name);
    ASSERT_TRUE(WriteAlbum(path("i.html"), list, 1, 1, false, c.form));
    const std::string bytes = readFile(page(0));
    const std::string open = "<IMG SRC = \"";
    const std::size_t from = bytes.find(open) + open.size();
    // At the fixed size the HEIGHT attribute follows the value, so its start marks the end of the
    // path here.
    const std::size_t to = bytes.find("\" HEIGHT", from);
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(bytes.substr(from, to - from), c.src);
}

// Escaping each piece alone would fail these rows. In "C:\a " and " b " the two blanks at the join
// are inside the path and stay, and only the last becomes %20. The bytes E3 81 and 82 are
// ill-formed apart but one UTF-8 character together, while E3 before x stays a stray byte and
// becomes %E3.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitPathEscaping,
    ::testing::Values(
        // Read by a browser as the bytes "x&amp;y.jpg", which is the file's path.
        SplitCase{"AmpersandEndsThePrefix", PathForm::Posix, "x&", "amp;y.jpg", "x&amp;amp;y.jpg"},
        SplitCase{"AmpersandEndsTheWindowsPrefix", PathForm::Windows, "C:\\R&", "B.jpg",
                  "C:\\R&amp;B.jpg"},
        SplitCase{"AmpersandEndsTheValue", PathForm::Posix, "/a/", "b&", "/a/b&"},
        SplitCase{"BlankEndsThePrefix", PathForm::Posix, "/My ", "Pics.jpg", "/My Pics.jpg"},
        SplitCase{"BlankStartsTheName", PathForm::Posix, "/a/", " b.jpg", "/a/ b.jpg"},
        SplitCase{"BlanksOnBothSidesOfTheJoin", PathForm::Windows, "C:\\a ", " b ", "C:\\a  b%20"},
        SplitCase{"BlanksAtTheEdgesOfTheWholeValue", PathForm::Posix, " /a", "b ", "%20/ab%20"},
        SplitCase{"EmptyPrefix", PathForm::Posix, "", " x ", "%20x%20"},
        SplitCase{"EmptyName", PathForm::Posix, "/a ", "", "/a%20"},
        SplitCase{"CharacterSplitBetweenThePieces", PathForm::Posix, "/\xe3\x81", "\x82.jpg",
                  "/\xe3\x81\x82.jpg"},
        SplitCase{"StrayByteStaysEncoded", PathForm::Posix, "/\xe3", "x.jpg", "/%E3x.jpg"}),
    testsupport::RowName());

#ifndef _WIN32
// Names holding '"' and '?', symbolic links, FIFOs and permission bits are POSIX matters.

TEST_F(Album, IndexPathIsEscapedInTheTopLinkButNotOnDisk)
{
    // The folder's own name needs escaping too: a%b # is used as it is on disk but becomes a%25b
    // %23 in the link, with its inner blank kept.
    ASSERT_EQ(::mkdir(path("a%b #").c_str(), 0755), 0);
    const std::string index = path("a%b #/in\"dex?.html");
    const TWorkList list = pictures(2, PathForm::Posix);
    ASSERT_TRUE(WriteAlbum(index, list, 1, 1, false, PathForm::Posix));
    EXPECT_TRUE(exists(index));
    EXPECT_TRUE(exists(path("a%b #/000.html")));
    EXPECT_TRUE(exists(path("a%b #/001.html")));
    // Pages belong beside the index, so none may appear in the test's own folder.
    EXPECT_FALSE(exists(page(0)));
    EXPECT_NE(readFile(path("a%b #/001.html"))
                  .find("<A HREF = \"" + dir() + "/a%25b %23/in&quot;dex%3F.html\">"),
              std::string::npos);
}

TEST_F(Album, PageFilesThatAreLinksOrOtherFilesAreReplacedNotWrittenThrough)
{
    ASSERT_EQ(::mkdir(path("shared").c_str(), 0755), 0);
    writeFile(path("shared/outside.txt"), "do not touch");
    // A relative target is resolved from the folder that holds the link, so this one leads to the
    // file written above.
    ASSERT_EQ(::symlink("shared/outside.txt", page(0).c_str()), 0);
    ASSERT_EQ(::symlink(path("shared").c_str(), page(1).c_str()), 0); // a link to a folder
    // Opening a FIFO for writing normally blocks until a reader opens it, so writing straight to
    // this name would hang the test.
    ASSERT_EQ(::mkfifo(page(2).c_str(), 0600), 0);

    const TWorkList list = pictures(3, PathForm::Posix);
    ASSERT_TRUE(WriteAlbum(path("index.html"), list, 1, 1, false, PathForm::Posix));
    EXPECT_EQ(readFile(path("shared/outside.txt")), "do not touch");
    // A new file in this folder would mean that the link at page 1 was followed instead of
    // replaced.
    EXPECT_EQ(listFolder(path("shared")), (std::vector<std::string>{"outside.txt"}));
    for (int p = 0; p < 3; ++p) {
        struct stat st;
        // lstat looks at the name itself; stat would follow a link left in place and report on its
        // target.
        ASSERT_EQ(::lstat(page(p).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "page " << p;
        EXPECT_EQ(readFile(page(p)).substr(0, 18), "<HTML>\r\n\t<TITLE>\r\n");
    }
}

TEST_F(Album, IndexPageIsWrittenThroughItsLinkAndKeepsItsPermissionBits)
{
    ASSERT_EQ(::mkdir(path("real").c_str(), 0755), 0);
    writeFile(path("real/index.html"), "old index");
    // Neither 0640 here nor 0604 below is what a new file usually gets, so permission bits that
    // are not carried over show up.
    ASSERT_EQ(::chmod(path("real/index.html").c_str(), 0640), 0);
    ASSERT_EQ(::symlink("real/index.html", path("index.html").c_str()), 0);
    writeFile(page(0), "old page");
    ASSERT_EQ(::chmod(page(0).c_str(), 0604), 0);

    const TWorkList list = pictures(2, PathForm::Posix);
    ASSERT_TRUE(WriteAlbum(path("index.html"), list, 1, 1, false, PathForm::Posix));
    struct stat st;
    // lstat shows that the link itself survived; the stat further down follows it to the real
    // file.
    ASSERT_EQ(::lstat(path("index.html").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(path("real/index.html")).size(), 56u + 2 * 40u);
    ASSERT_EQ(::stat(path("real/index.html").c_str(), &st), 0);
    // The mask drops the file type, which st_mode holds beside the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The page files stay beside the path the user chose, not beside the linked file.
    EXPECT_TRUE(exists(page(1)));
    EXPECT_FALSE(exists(path("real/000.html")));
    // Page 0 was an ordinary file before: its content is replaced, but its permission bits stay.
    ASSERT_EQ(::stat(page(0).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_TRUE(leftovers(dir()).empty());
    EXPECT_TRUE(leftovers(path("real")).empty());
}

#endif

TEST_F(Album, RefusesAnEmptyListOrAnEmptyGridAndWritesNothing)
{
    const TWorkList none(PathForm::Posix);
    const TWorkList two = pictures(2, PathForm::Posix);
    // Zero rows or columns leave no pictures per page to divide by, and -1 by 3 gives a negative
    // number. Each refusal has to come before the first file is created, as the check for an empty
    // folder shows.
    EXPECT_FALSE(WriteAlbum(path("i.html"), none, 1, 1, false, PathForm::Posix));
    EXPECT_FALSE(WriteAlbum(path("i.html"), two, 0, 1, false, PathForm::Posix));
    EXPECT_FALSE(WriteAlbum(path("i.html"), two, 1, 0, false, PathForm::Posix));
    EXPECT_FALSE(WriteAlbum(path("i.html"), two, -1, 3, false, PathForm::Posix));
    EXPECT_TRUE(listFolder(dir()).empty());
}

} // namespace
