// An album of pictures whose names hold markup, '#', '%', '?' and quotes, opened in a real
// browser: no script may run, and every picture must load from exactly its own file.
#include "core/Album.h"
#include "core/TWorkList.h"
#include "tests/support/TempFolderTest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kChromium = "/usr/bin/chromium";

// A 5 by 3 GIF. The browser decodes by content, so a ".jpg" name does not matter.
const std::string kPicture("GIF89a\x05\x00\x03\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                           "\x2c\x00\x00\x00\x00\x05\x00\x03\x00\x00\x02\x02\x44\x01\x00\x3b",
                           35);
constexpr int kPictureWidth = 5;

using testfiles::writeFile;

std::string percentDecode(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Loads every album page in a frame and reports, one finding a line, what the browser made of
// it: the page's title and scripts, event handler attributes, elements, pictures and links.
// Values are URI-encoded so that they pass through the dumped DOM unchanged; paths are the URL's
// own percent-encoded bytes, encoded once more.
const char* const kCheckerScript = R"(
window.onload = () => {
  const allowed = new Set(['HTML', 'HEAD', 'TITLE', 'BODY', 'TABLE', 'TBODY', 'TR', 'TD', 'IMG',
                           'A', 'P']);
  const out = [];
  // The path as the URL holds it (percent-encoded bytes); decoded byte by byte by the test.
  const path = (url) => encodeURIComponent(new URL(url).pathname);
  for (const frame of document.querySelectorAll('iframe')) {
    const doc = frame.contentDocument;
    const page = encodeURIComponent(frame.getAttribute('src'));
    if (!doc) { out.push('NODOC ' + page); continue; }
    out.push('PAGE ' + page + ' ' + doc.getElementsByTagName('script').length + ' ' +
             encodeURIComponent(doc.title.trim()));
    for (const element of doc.getElementsByTagName('*')) {
      if (!allowed.has(element.tagName))
        out.push('ELEMENT ' + page + ' ' + element.tagName);
      for (const attribute of element.attributes)
        if (attribute.name.startsWith('on'))
          out.push('HANDLER ' + page + ' ' + attribute.name);
    }
    for (const image of doc.images)
      out.push('IMG ' + page + ' ' + path(image.src) + ' ' + image.naturalWidth);
    for (const link of doc.links)
      out.push('LINK ' + page + ' ' + path(link.href));
  }
  document.getElementById('out').textContent = out.join('\n');
};
)";

class HtmlSafetyTest : public testsupport::TempFolderTest
{
protected:
    HtmlSafetyTest() : TempFolderTest(VELMORA_HTML_SCRATCH) {}

    void SetUp() override
    {
        if (::access(kChromium, X_OK) != 0)
            GTEST_SKIP() << kChromium << " is missing: install Debian's chromium package";
        TempFolderTest::SetUp();
    }

    // The findings of the checker page, one a line.
    std::vector<std::string> runBrowser(const std::string& checker)
    {
        const std::string command =
            std::string("timeout 120 ") + kChromium +
            " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
            " --disable-background-networking --disable-component-update --disable-sync"
            " --allow-file-access-from-files --virtual-time-budget=5000 --user-data-dir='" +
            dir() + "/profile' --dump-dom 'file://" + checker + "' 2>/dev/null";
        std::string dom;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                dom.append(buffer, n);
            ::pclose(pipe);
        }
        const std::string open = "<pre id=\"out\">";
        const std::size_t start = dom.find(open);
        const std::size_t end = dom.find("</pre>", start);
        if (start == std::string::npos || end == std::string::npos) {
            ADD_FAILURE() << "the browser gave no findings; its DOM:\n" << dom;
            return {};
        }
        std::vector<std::string> lines;
        std::istringstream in(dom.substr(start + open.size(), end - start - open.size()));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

TEST_F(HtmlSafetyTest, NamesCannotInjectMarkupAndEveryPictureLoadsFromItsFile)
{
    // '/' cannot be in a file name: the script's end tag makes a folder and a file.
    const std::string pictures = dir() + "/pictures";
    const std::string scriptFolder = pictures + "/\"><script>document.title='pwned'<";
    ASSERT_EQ(::mkdir(pictures.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(scriptFolder.c_str(), 0755), 0);
    const std::vector<std::pair<std::string, std::string>> files = {
        {scriptFolder, "script>.jpg"},
        {pictures, "a#1.jpg"},
        {pictures, "100%.jpg"},
        {pictures, "x?.jpg"},
        {pictures, "\"onerror=alert(1)\".jpg"},
    };
    TWorkList list(PathForm::Posix);
    std::vector<std::string> expected;
    for (const auto& [folder, name] : files) {
        ASSERT_TRUE(writeFile(folder + "/" + name, kPicture)) << name;
        ASSERT_EQ(list.AddFiles(folder, {name}, {true}), 1);
        expected.push_back(folder + "/" + name);
    }

    // Two pages of three, at the fixed size and at the original size.
    std::string frames;
    std::map<std::string, bool> pages; // page as the checker names it -> original size
    for (const bool originalSize : {false, true}) {
        const std::string album = originalSize ? "original" : "fixed";
        ASSERT_EQ(::mkdir((dir() + "/" + album).c_str(), 0755), 0);
        const WriteResult result = WriteAlbum(dir() + "/" + album + "/index.html", list, 1, 3,
                                              originalSize, PathForm::Posix);
        ASSERT_TRUE(result.ok) << result.path << ": " << result.reason;
        for (const char* page : {"/000.html", "/001.html", "/index.html"}) {
            frames += "<iframe src=\"" + album + page + "\"></iframe>\n";
            pages[album + page] = originalSize;
        }
    }
    const std::string checker = dir() + "/checker.html";
    ASSERT_TRUE(writeFile(checker, "<html><body>\n" + frames + "<pre id=\"out\"></pre><script>" +
                                       kCheckerScript + "</script></body></html>\n"));

    const std::vector<std::string> findings = runBrowser(checker);
    std::map<std::string, std::vector<std::string>> images;
    std::map<std::string, std::vector<std::string>> links;
    int pagesSeen = 0;
    for (const std::string& line : findings) {
        std::istringstream in(line);
        std::string kind, page, value, extra;
        in >> kind >> page >> value >> extra;
        page = percentDecode(page);
        if (kind == "PAGE") {
            ++pagesSeen;
            const bool isIndex = page.find("index") != std::string::npos;
            // The title is the page number, as written; a script would have changed it.
            EXPECT_EQ(value, "0") << "script elements in " << page;
            EXPECT_EQ(percentDecode(extra), isIndex ? "" : page.substr(page.size() - 6, 1)) << page;
        } else if (kind == "IMG") {
            images[page].push_back(percentDecode(percentDecode(value)));
            EXPECT_EQ(extra, std::to_string(kPictureWidth))
                << "not loaded: " << percentDecode(percentDecode(value));
        } else if (kind == "LINK") {
            links[page].push_back(percentDecode(percentDecode(value)));
        } else {
            ADD_FAILURE() << line;
        }
    }
    EXPECT_EQ(pagesSeen, 6);
    for (const std::string album : {"fixed", "original"}) {
        EXPECT_EQ(images[album + "/000.html"],
                  std::vector<std::string>(expected.begin(), expected.begin() + 3));
        EXPECT_EQ(images[album + "/001.html"],
                  std::vector<std::string>(expected.begin() + 3, expected.end()));
        const std::string folder = dir() + "/" + album;
        EXPECT_EQ(links[album + "/000.html"],
                  (std::vector<std::string>{folder + "/001.html", folder + "/index.html"}));
        EXPECT_EQ(links[album + "/001.html"],
                  (std::vector<std::string>{folder + "/000.html", folder + "/index.html"}));
        EXPECT_EQ(links[album + "/index.html"],
                  (std::vector<std::string>{folder + "/000.html", folder + "/001.html"}));
    }
}

// Names that read as character references, names that are not UTF-8 (code page 932, Latin-1,
// stray bytes) beside UTF-8 names in one album, names of blanks only or with a leading '-': in
// an album whose own folder is literally "idx&amp;dir", every picture loads from exactly its
// file and every link leads to exactly its page. Files at the paths a wrong reading would
// reach exist too, so that a wrong reading still loads a picture but names another file.
TEST_F(HtmlSafetyTest, EveryNameResolvesToExactlyItsOwnFile)
{
    const std::string pictures = dir() + "/pictures";
    const std::string album = dir() + "/idx&amp;dir";
    ASSERT_EQ(::mkdir(pictures.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(album.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir() + "/idx&dir").c_str(), 0755), 0);
    const std::vector<std::string> names = {
        "amp&amp;x.jpg",
        "lt&lt.jpg",
        "a&sol;..&sol;x.jpg",
        "&#47;x.jpg",
        "&notin;&not.jpg",
        "R&B & co.jpg",
        "\xe5\x86\x99\xe7\x9c\x9f.jpg",       // UTF-8
        "\x83\x65\x83\x58\x83\x67.jpg",       // code page 932
        "\x83\x5c\x95\x5c.jpg",               // code page 932, 0x5C second bytes
        "caf\xe9.jpg",                        // Latin-1
        "mixed \xe3\x81\x82\x83\x65\xe3.jpg", // UTF-8, code page 932, a cut character
        "\xed\xa0\x80\xc0\xaf\xff.jpg",       // surrogate, overlong, 0xFF
        "   ",                                // blanks only
        " lead and trail ",
        "-x.jpg",
        "%2e%2e",
        "\xf0\x9f\x98\x80%41.jpg",
    };
    // Where wrong readings would lead.
    for (const char* decoy : {"amp&x.jpg", "lt<.jpg", "x.jpg", "\xe2\x88\x89\xc2\xac.jpg"})
        ASSERT_TRUE(writeFile(pictures + "/" + decoy, kPicture)) << decoy;
    ASSERT_TRUE(writeFile(dir() + "/x.jpg", kPicture));
    TWorkList list(PathForm::Posix);
    std::vector<std::string> expected;
    for (const std::string& name : names) {
        ASSERT_TRUE(writeFile(pictures + "/" + name, kPicture)) << name;
        list.Append(pictures + "/", name);
        expected.push_back(pictures + "/" + name);
    }
    const WriteResult result =
        WriteAlbum(album + "/index.html", list, 1, 4, false, PathForm::Posix);
    ASSERT_TRUE(result.ok) << result.path << ": " << result.reason;
    const int pages = (static_cast<int>(names.size()) + 3) / 4;

    // The checker page addresses the album's pages by their percent-encoded names.
    std::string frames;
    for (int p = 0; p < pages; ++p)
        frames += "<iframe src=\"idx&amp;amp;dir/" + AlbumPageName(p) + "\"></iframe>\n";
    const std::string checker = dir() + "/checker.html";
    ASSERT_TRUE(writeFile(checker, "<html><body>\n" + frames + "<pre id=\"out\"></pre><script>" +
                                       kCheckerScript + "</script></body></html>\n"));

    std::map<std::string, std::vector<std::string>> images;
    std::map<std::string, std::vector<std::string>> links;
    for (const std::string& line : runBrowser(checker)) {
        std::istringstream in(line);
        std::string kind, page, value, extra;
        in >> kind >> page >> value >> extra;
        page = percentDecode(page);
        if (kind == "IMG") {
            images[page].push_back(percentDecode(percentDecode(value)));
            EXPECT_EQ(extra, std::to_string(kPictureWidth))
                << "not loaded: " << percentDecode(percentDecode(value));
        } else if (kind == "LINK") {
            links[page].push_back(percentDecode(percentDecode(value)));
        } else if (kind != "PAGE") {
            ADD_FAILURE() << line;
        }
    }
    std::vector<std::string> shown;
    for (int p = 0; p < pages; ++p) {
        const std::string page = "idx&amp;dir/" + AlbumPageName(p);
        shown.insert(shown.end(), images[page].begin(), images[page].end());
        std::vector<std::string> expectedLinks;
        if (p > 0)
            expectedLinks.push_back(album + "/" + AlbumPageName(p - 1));
        if (p + 1 < pages)
            expectedLinks.push_back(album + "/" + AlbumPageName(p + 1));
        expectedLinks.push_back(album + "/index.html");
        EXPECT_EQ(links[page], expectedLinks) << page;
    }
    EXPECT_EQ(shown, expected);
}

} // namespace
