// Documents handed to the desktop: the URL is built from the path's bytes, so a folder named in
// any encoding reaches the browser as it is on the disk; and a document the desktop cannot open
// is reported, naming what is missing.
#include "tests/ui/WindowFixture.h"

#include "platform/EditComboBox.h"

#include <QAction>
#include <QDir>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include <cstring>

namespace {

using namespace windowtest;

const std::string kSoHyo = "\x83\x5c\x95\x5c"; // ソ表 in code page 932: both end in 0x5C

TEST(DocumentUrl, IsBuiltFromThePathsBytes)
{
    struct Case
    {
        std::string pathOrUrl;
        const char* url;
    };
    const std::vector<Case> cases = {
        {"/home/aoi/" + kSoHyo + "/index.html", "file:///home/aoi/%83%5C%95%5C/index.html"},
        {"/home/aoi/写真/index.html", "file:///home/aoi/%E5%86%99%E7%9C%9F/index.html"},
        {"/a b/#1?%&;=+,|\\'\".html", "file:///a%20b/%231%3F%25%26%3B%3D%2B%2C%7C%5C%27%22.html"},
        {"/\xff\x01/A-z_0.9~", "file:///%FF%01/A-z_0.9~"},
        {"https://example.org/velmora/?a=1", "https://example.org/velmora/?a=1"},
    };
    for (const Case& c : cases) {
        const QUrl url = SystemUi::documentUrl(c.pathOrUrl);
        EXPECT_TRUE(url.isValid()) << c.pathOrUrl;
        EXPECT_EQ(url.toEncoded().toStdString(), c.url) << c.pathOrUrl;
    }
    // The file URL names exactly the bytes it was built from.
    const std::string legacy = "/home/aoi/" + kSoHyo + "/index.html";
    EXPECT_EQ(
        QByteArray::fromPercentEncoding(SystemUi::documentUrl(legacy).toEncoded()).toStdString(),
        "file://" + legacy);
    EXPECT_EQ(SystemUi::documentUrl(legacy).path(QUrl::FullyEncoded).toStdString(),
              "/home/aoi/%83%5C%95%5C/index.html");
    // A relative name is taken from the current folder.
    EXPECT_EQ(SystemUi::documentUrl("index.html").toEncoded(),
              QUrl::fromLocalFile(QDir::currentPath() + QStringLiteral("/index.html")).toEncoded());
}

class Document : public WindowTest
{
protected:
    void populate() override
    {
        folder(kSoHyo);
        file("a.jpg");
    }

    // An album of a.jpg saved as `index`, through the album settings' "OK" and the save command.
    void saveAlbum(const std::string& index)
    {
        pushOk();
        form->MI_Album->trigger();
        QTest::mouseClick(form->B_All, Qt::LeftButton);
        QTest::mouseClick(form->B_Add, Qt::LeftButton);
        script().add(index);
        form->MI_Save->trigger();
    }
};

// The browser is handed the saved album's bytes, percent-encoded, not a decoded string (which
// turned the legacy folder into U+FFFD and the page into one that is not there).
TEST_F(Document, SavedAlbumInALegacyFolderIsHandedOverAsItsBytes)
{
    ASSERT_EQ(m_dir.find_first_not_of("/-_.abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                      "0123456789"),
              std::string::npos)
        << "the test folder's own name needs no encoding";
    const std::string index = path(kSoHyo + "/index.html");
    saveAlbum(index);
    ASSERT_TRUE(exists(index));
    EXPECT_EQ(SystemUi::openedDocuments(), std::vector<std::string>{index});
    ASSERT_EQ(SystemUi::openedUrls().size(), 1u);
    EXPECT_EQ(SystemUi::openedUrls()[0].toStdString(),
              "file://" + m_dir + "/%83%5C%95%5C/index.html");
    EXPECT_EQ(messageTexts(), std::vector<QString>{QStringLiteral("HTMLファイルを開きます．")});
}

// Help, home page and a saved album on a desktop that cannot open them: a warning names the
// document, where it is, and what to install; the window goes on.
TEST_F(Document, DocumentTheDesktopCannotOpenIsReported)
{
    struct Case
    {
        const char* label;
        std::function<void()> command;
        QString what;
        QString where;
    };
    const std::string index = path(kSoHyo + "/index.html");
    std::vector<Case> cases = {
        {"help", [&] { QTest::mouseClick(form->TButton_About, Qt::LeftButton); },
         QStringLiteral("ヘルプのページ"), QString::fromStdString(TForm1::helpPagePath())},
        {"album",
         [&] {
             script().add(MessageAnswer::Ok); // "HTMLファイルを開きます．"
             saveAlbum(index);
         },
         QStringLiteral("アルバム"),
         QString::fromStdString(m_dir) + QStringLiteral("/ソ表/index.html")},
    };
    // A build given no home page says so instead of opening anything (MainWindowTest).
    if (VELMORA_HOMEPAGE[0] != '\0')
        cases.push_back({"home page", [&] { form->MI_HP->trigger(); },
                         QStringLiteral("ホームページ"), QString()}); // the address it was given
    ASSERT_FALSE(TForm1::helpPagePath().empty());
    for (const Case& c : cases) {
        const std::size_t before = SystemUi::messages().size();
        SystemUi::pushOpenResult(false);
        c.command();
        ASSERT_EQ(SystemUi::messages().size(), before + 1 + (c.what == QStringLiteral("アルバム")))
            << c.label;
        const SystemUi::Message& m = SystemUi::messages().back();
        ASSERT_FALSE(SystemUi::openedDocuments().empty());
        const QString where = c.where.isEmpty()
                                  ? QString::fromStdString(SystemUi::openedDocuments().back())
                                  : c.where;
        EXPECT_EQ(m.text, c.what + QStringLiteral("を開けませんでした。\n") + where +
                              QStringLiteral("\nWeb ページを開くプログラムが見つからないか、起動"
                                             "できませんでした。\nxdg-utils（xdg-open）と Web "
                                             "ブラウザが入っているか確かめてください。"))
            << c.label;
        EXPECT_EQ(m.caption, QStringLiteral("Velmora")) << c.label;
        EXPECT_EQ(m.icon, MessageIcon::Warning) << c.label;
        EXPECT_EQ(m.buttons, MessageButtons::Ok) << c.label;
    }
    // Opened the next time: nothing more is said.
    const std::size_t said = SystemUi::messages().size();
    form->MI_About->trigger();
    EXPECT_EQ(SystemUi::messages().size(), said);
    EXPECT_EQ(SystemUi::openedDocuments().size(), cases.size() + 1);
}

} // namespace
