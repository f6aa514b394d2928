// An album of pictures whose names hold markup, '#', '%', '?' and quotes, opened in a real
// browser: no script may run, and every picture must load from exactly its own file.
#include "Album.h"
#include "TWorkList.h"
#include "TestFiles.h"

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
// Values are URI-encoded so that they pass through the dumped DOM unchanged.
const char* const kCheckerScript = R"(
window.onload = () => {
  const allowed = new Set(['HTML', 'HEAD', 'TITLE', 'BODY', 'TABLE', 'TBODY', 'TR', 'TD', 'IMG',
                           'A', 'P']);
  const out = [];
  const path = (url) => encodeURIComponent(decodeURIComponent(new URL(url).pathname));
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

class HtmlSafetyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::access(kChromium, X_OK) != 0)
            GTEST_SKIP() << kChromium << " is missing: install Debian's chromium package";
        ::mkdir(VELMORA_HTML_SCRATCH, 0755);
        m_dir = testfiles::makeTempFolder(std::string(VELMORA_HTML_SCRATCH) + "/case-");
        ASSERT_FALSE(m_dir.empty()) << std::strerror(errno);
    }

    void TearDown() override
    {
        if (!m_dir.empty())
            testfiles::removeTree(m_dir);
    }

    // The findings of the checker page, one a line.
    std::vector<std::string> runBrowser(const std::string& checker)
    {
        const std::string command =
            std::string("timeout 120 ") + kChromium +
            " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
            " --disable-background-networking --disable-component-update --disable-sync"
            " --allow-file-access-from-files --virtual-time-budget=5000 --user-data-dir='" +
            m_dir + "/profile' --dump-dom 'file://" + checker + "' 2>/dev/null";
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

    std::string m_dir;
};

TEST_F(HtmlSafetyTest, NamesCannotInjectMarkupAndEveryPictureLoadsFromItsFile)
{
    // '/' cannot be in a file name: the script's end tag makes a folder and a file.
    const std::string pictures = m_dir + "/pictures";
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
        ASSERT_EQ(::mkdir((m_dir + "/" + album).c_str(), 0755), 0);
        const WriteResult result = WriteAlbum(m_dir + "/" + album + "/index.html", list, 1, 3,
                                              originalSize, PathForm::Posix);
        ASSERT_TRUE(result.ok) << result.path << ": " << result.reason;
        for (const char* page : {"/000.html", "/001.html", "/index.html"}) {
            frames += "<iframe src=\"" + album + page + "\"></iframe>\n";
            pages[album + page] = originalSize;
        }
    }
    const std::string checker = m_dir + "/checker.html";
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
            images[page].push_back(percentDecode(value));
            EXPECT_EQ(extra, std::to_string(kPictureWidth))
                << "not loaded: " << percentDecode(value);
        } else if (kind == "LINK") {
            links[page].push_back(percentDecode(value));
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
        const std::string folder = m_dir + "/" + album;
        EXPECT_EQ(links[album + "/000.html"],
                  (std::vector<std::string>{folder + "/001.html", folder + "/index.html"}));
        EXPECT_EQ(links[album + "/001.html"],
                  (std::vector<std::string>{folder + "/000.html", folder + "/index.html"}));
        EXPECT_EQ(links[album + "/index.html"],
                  (std::vector<std::string>{folder + "/000.html", folder + "/001.html"}));
    }
}

} // namespace
