// Files dropped from a file manager onto the work list: added as "追加" adds them, each with its
// own folder, a name already there left out, only what the mode's mask shows; anything else a
// drag carries is refused.
#include "tests/ui/WindowFixture.h"

#include "platform/ListBox.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

namespace {

using namespace windowtest;

const std::string kLegacyName = "\x83\x5c.mp3"; // ソ.mp3 in code page 932

class Drop : public WindowTest
{
protected:
    void populate() override
    {
        for (const std::string& name : {std::string("a.mp3"), std::string("b.mid"),
                                        std::string("c.txt"), std::string("pic.jpg"), kLegacyName})
            file(name);
        folder("sub");
        file("sub/a.mp3");
        file("sub/d.avi");
        folder("sub/e.mp3"); // a folder, though its name matches
    }

    // A file manager's drag: a text/uri-list of these lines, CR LF after each.
    static std::unique_ptr<QMimeData> uriList(const std::vector<std::string>& lines)
    {
        std::string list;
        for (const std::string& line : lines)
            list += line + "\r\n";
        auto data = std::make_unique<QMimeData>();
        data->setData(QStringLiteral("text/uri-list"), QByteArray::fromStdString(list));
        return data;
    }

    std::string url(const std::string& encodedRelative) const
    {
        return "file://" + m_dir + "/" + encodedRelative;
    }

    // Drags `data` over the work list and drops it; returns whether the list took the drag
    // and the drop.
    std::pair<bool, bool> dragAndDrop(const QMimeData* data) const
    {
        QWidget* target = form->LB_Selected->viewport();
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return {enter.isAccepted(), drop.isAccepted()};
    }
};

TEST_F(Drop, DroppedFilesAreAddedAsAddAddsThem)
{
    showActive();
    ctrlClickFile("a.mp3");
    QTest::mouseClick(form->B_Add, Qt::LeftButton);
    ASSERT_EQ(form->workList().Names(), std::vector<std::string>{"a.mp3"});

    const auto data = uriList({
        url("a.mp3"),      // already there
        url("b.mid"),      // added
        url("c.txt"),      // not in the mode's mask
        url("%83%5C.mp3"), // a legacy name, as its bytes
        url("sub/a.mp3"),  // the same name from another folder: already there
        url("sub/d.avi"),  // added with its own folder
        url("sub/e.mp3"),  // a folder
        url("gone.mp3"),   // no such file
        "https://example.org/f.mp3",
        url("b.mid"), // twice in one drop
    });
    EXPECT_EQ(dragAndDrop(data.get()), std::make_pair(true, true));
    EXPECT_EQ(form->workList().Names(),
              (std::vector<std::string>{"a.mp3", "b.mid", kLegacyName, "d.avi"}));
    EXPECT_EQ(form->workList().Prefixes(),
              (std::vector<std::string>{m_dir + "/", m_dir + "/", m_dir + "/", m_dir + "/sub/"}));
    EXPECT_EQ(shownTexts(form->LB_Selected),
              (std::vector<QString>{QStringLiteral("a.mp3"), QStringLiteral("b.mid"),
                                    QStringLiteral("ソ.mp3"), QStringLiteral("d.avi")}));
    EXPECT_TRUE(SystemUi::messages().empty());

    // In album mode the album's mask decides.
    pushOk();
    form->MI_AlbumClick(form);
    EXPECT_EQ(dragAndDrop(uriList({url("pic.jpg"), url("b.mid")}).get()),
              std::make_pair(true, true));
    EXPECT_EQ(form->workList().Names().back(), "pic.jpg");
    EXPECT_EQ(form->workList().Count(), 5);
}

// Text, web addresses and an empty list are no files: the drag is refused and nothing changes.
TEST_F(Drop, DragsWithoutLocalFilesAreRefused)
{
    auto text = std::make_unique<QMimeData>();
    text->setText(QStringLiteral("a.mp3"));
    const std::unique_ptr<QMimeData> refused[] = {
        std::move(text),
        uriList({"https://example.org/a.mp3", "file://elsewhere.example/" + m_dir + "/a.mp3"}),
        uriList({}),
    };
    for (const auto& data : refused)
        EXPECT_EQ(dragAndDrop(data.get()), std::make_pair(false, false));
    EXPECT_EQ(form->workList().Count(), 0);
}

} // namespace
