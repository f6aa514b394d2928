// How the main window's lists show their rows: long rows cut in the middle so that the file name
// stays, with the whole path in the tooltip of a cut row; a visible focus mark in every list and
// readable selected rows, measured on the drawn pixels.
#include "tests/ui/WindowFixture.h"

#include "platform/Application.h"
#include "platform/DirectoryListBox.h"
#include "platform/ListBox.h"
#include "platform/ListRowDelegate.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QTextDocument>
#include <QToolTip>

#include <map>

namespace {

using namespace windowtest;

const QString kEllipsis(QChar(0x2026));

TEST(RowText, LongPathsAreCutInTheMiddleAndKeepTheirName)
{
    const QFontMetrics metrics(Application::windowFont());
    const QString longFolder = QStringLiteral("/home/aoi/ミュージック/アーティスト名/アルバム名");
    const QString name = QStringLiteral("01 はじまりの歌.mp3");
    const int nameWidth = metrics.horizontalAdvance(QLatin1Char('/') + name);
    struct Case
    {
        const char* label;
        QString text;
        int width;
        QString start; // what the shown text starts with
        QString end;   // and ends with
    };
    const std::vector<Case> cases = {
        {"fits", longFolder + QLatin1Char('/') + name, 2000, longFolder, name},
        {"folder cut", longFolder + QLatin1Char('/') + name, nameWidth + 60,
         QStringLiteral("/home"), kEllipsis + QLatin1Char('/') + name},
        {"only the name fits", longFolder + QLatin1Char('/') + name,
         nameWidth + metrics.horizontalAdvance(kEllipsis), kEllipsis + QLatin1Char('/'), name},
        {"Windows form", QStringLiteral("C:\\音楽\\とても長いフォルダの名前\\a.mp3"),
         metrics.horizontalAdvance(QStringLiteral("C:\\音楽…\\a.mp3")) + 2, QStringLiteral("C:\\"),
         kEllipsis + QStringLiteral("\\a.mp3")},
        {"name too long: both ends", QStringLiteral("/m/") + name + name + name, nameWidth,
         QStringLiteral("/m/01"), QStringLiteral(".mp3")},
        {"no separator", name + name + name, nameWidth, QStringLiteral("01"),
         QStringLiteral(".mp3")},
    };
    for (const Case& c : cases) {
        const QString shown = ListRowDelegate::elidePath(c.text, metrics, c.width);
        EXPECT_LE(metrics.horizontalAdvance(shown), c.width) << c.label;
        EXPECT_TRUE(shown.startsWith(c.start)) << c.label << ": " << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(c.end)) << c.label << ": " << shown.toStdString();
        EXPECT_EQ(shown.contains(kEllipsis), shown != c.text) << c.label;
    }
}

// Hides a tooltip at once (QToolTip::hideText() lets it fade out later).
void hideToolTipNow()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->inherits("QTipLabel"))
            window->hide();
    }
}

// Whatever the palette's selection colours, selected rows are drawn at 4.5:1 at least; a palette
// that is readable already stays as it is.
TEST(RowColours, SelectedRowsAreReadableInAnyPalette)
{
    struct Case
    {
        const char* label;
        QColor highlight;
        QColor text;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"the default style's blue", QColor(0x30, 0x8c, 0xc6), Qt::white, false},
        {"a pale yellow under white", QColor(0xff, 0xf0, 0x80), Qt::white, false},
        {"dark text on a dark blue", QColor(0x30, 0x50, 0xa0), QColor(0x20, 0x20, 0x20), false},
        {"navy under white", QColor(0x00, 0x00, 0x80), Qt::white, true},
    };
    for (const Case& c : cases) {
        QPalette palette;
        palette.setColor(QPalette::Highlight, c.highlight);
        palette.setColor(QPalette::HighlightedText, c.text);
        const QPalette shown = ListRowDelegate::readable(palette);
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            const QColor highlight = shown.color(group, QPalette::Highlight);
            EXPECT_GE(
                ListRowDelegate::contrast(highlight, shown.color(group, QPalette::HighlightedText)),
                ListRowDelegate::kTextContrast)
                << c.label;
            EXPECT_EQ(highlight == c.highlight, c.kept) << c.label;
        }
    }
}

// What a tooltip event over `view`'s row shows, as plain text (empty when none appears).
QString tooltipOver(QAbstractItemView* view, int row)
{
    const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
    hideToolTipNow();
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &help);
    const QString tip = QToolTip::isVisible() ? QToolTip::text() : QString();
    hideToolTipNow();
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument shown;
    shown.setHtml(tip);
    return shown.toPlainText();
}

// The tooltip text a row's delegate gives, as a user would see it.
QString toolTipOf(QAbstractItemView* view, int row)
{
    const QModelIndex index = view->model()->index(row, 0);
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.widget = view;
    option.font = view->font();
    option.rect = view->visualRect(index);
    auto* delegate = static_cast<ListRowDelegate*>(view->itemDelegateForIndex(index));
    return delegate->toolTip(option, index);
}

const std::string kLongName = "02 夜明けのメロディーと、とても長い長い名前の曲です.mp3";
const std::string kLongLine =
    "/home/aoi/ミュージック/アーティスト名/アルバム名/01 はじまりの歌.mp3";
const std::string kMarkupLine =
    "/home/aoi/ミュージック/アーティスト名/<b>太字</b> &amp; <i>斜体</i>.mp3";

class ListLook : public WindowTest
{
protected:
    void populate() override
    {
        file(kLongName);
        file("a.mp3");
        file("list.m3u", kLongLine + "\r\n/m/<b>short</b>.mp3\r\n" + kMarkupLine + "\r\n");
    }

    void loadList()
    {
        script().add(path("list.m3u"));
        form->MI_OpenClick(form);
    }
};

TEST_F(ListLook, CutRowsShowTheWholePathInTheirTooltipAndWholeRowsNone)
{
    showActive();
    loadList();
    const std::vector<std::string>& files = form->FileListBox1->items();
    const auto longFile = std::find(files.begin(), files.end(), kLongName) - files.begin();
    ASSERT_LT(longFile, static_cast<long>(files.size()));
    form->FileListBox1->setSelected(static_cast<int>(longFile), true);
    form->B_AddClick(form);
    ASSERT_EQ(form->workList().Count(), 4);

    ListBox* work = form->LB_Selected;
    const auto* delegate = static_cast<ListRowDelegate*>(work->itemDelegate());
    QStyleOptionViewItem option;
    option.initFrom(work);
    option.widget = work;
    option.font = work->font();
    option.rect = work->visualRect(work->model()->index(0, 0));
    const QString shown = delegate->shownText(option, work->model()->index(0, 0));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/01 はじまりの歌.mp3"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(kEllipsis)) << shown.toStdString();

    const QString wholeAdded = QString::fromStdString(m_dir + "/" + kLongName);
    struct Case
    {
        const char* label;
        QAbstractItemView* view;
        int row;
        QString tip;
    };
    const std::vector<Case> cases = {
        {"loaded line, cut", work, 0, QString::fromStdString(kLongLine)},
        {"loaded line, whole", work, 1, QString()},
        {"loaded line with markup, cut", work, 2, QString::fromStdString(kMarkupLine)},
        {"added name, cut: its folder too", work, 3, wholeAdded},
        {"file list, cut", form->FileListBox1, static_cast<int>(longFile),
         QString::fromStdString(kLongName)},
        {"file list, whole", form->FileListBox1, longFile == 0 ? 1 : 0, QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toolTipOf(c.view, c.row), c.tip) << c.label;
        // The tooltip appears over the row, its text plain (a "<b>" in a name stays as it is).
        // The tooltip appears over the row; its text is plain ("<b>" in a name stays as it is).
        EXPECT_EQ(tooltipOver(c.view, c.row), c.tip) << c.label;
    }
}

// The most common colour of `area` in `image`: a row's background.
QRgb backgroundOf(const QImage& image, const QRect& area)
{
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

// The highest contrast between `against` and a pixel of `area`.
double mostContrastIn(const QImage& image, const QRect& area, QRgb against)
{
    double most = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            most = std::max(most,
                            ListRowDelegate::contrast(QColor(image.pixel(x, y)), QColor(against)));
    return most;
}

// Whether a line of `image` along `area`'s top (its first or second pixel row, as the frame lies
// along the edge or just inside it) stands out from `background` by `ratio` over nine tenths
// of its length: a frame, not the tops of a few letters.
bool hasTopLine(const QImage& image, const QRect& area, QRgb background, double ratio)
{
    for (int y = area.top(); y <= area.top() + 1; ++y) {
        int standing = 0;
        int all = 0;
        for (int x = area.left() + 2; x <= area.right() - 2; ++x, ++all) {
            if (ListRowDelegate::contrast(QColor(image.pixel(x, y)), QColor(background)) >= ratio)
                ++standing;
        }
        if (all > 0 && standing * 10 >= all * 9)
            return true;
    }
    return false;
}

// The row's rectangle as drawn: on the screen, and indented by its level.
QRect drawnRect(QAbstractItemView* view, const QModelIndex& index)
{
    QRect rect = view->visualRect(index).intersected(view->viewport()->rect());
    rect.setLeft(rect.left() + index.data(ListRowDelegate::kLevelRole).toInt() *
                                   ListRowDelegate::kIndentPerLevel);
    return rect;
}

// The focus, by key or by mouse, shows in every list as a frame of at least 3:1 against its row;
// selected rows are readable at 4.5:1. Measured on the pixels the lists draw.
TEST_F(ListLook, EveryListShowsItsFocusAndReadableSelectedRows)
{
    showActive();
    loadList();
    struct Case
    {
        const char* label;
        QAbstractItemView* view;
        int row;
        bool selected;
        Qt::FocusReason reason;
    };
    const std::vector<Case> cases = {
        {"work list, selected", form->LB_Selected, 1, true, Qt::TabFocusReason},
        {"work list, not selected", form->LB_Selected, 0, false, Qt::MouseFocusReason},
        {"file list, selected", form->FileListBox1, 1, true, Qt::MouseFocusReason},
        {"file list, not selected", form->FileListBox1, 0, false, Qt::TabFocusReason},
        {"folder list, selected", form->DirectoryListBox1, 1, true, Qt::TabFocusReason},
        {"folder list, not selected", form->DirectoryListBox1, 0, false, Qt::MouseFocusReason},
    };
    for (const Case& c : cases) {
        c.view->setFocus(c.reason);
        ASSERT_TRUE(c.view->hasFocus()) << c.label;
        const QModelIndex index = c.view->model()->index(c.row, 0);
        c.view->selectionModel()->setCurrentIndex(
            index, c.selected ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Clear);
        QApplication::processEvents();
        const QImage image = c.view->viewport()->grab().toImage();
        const QRect rect = drawnRect(c.view, index);
        ASSERT_GT(rect.width(), 20) << c.label;
        const QRgb background = backgroundOf(image, rect.adjusted(2, 2, -2, -2));
        EXPECT_TRUE(hasTopLine(image, rect, background, ListRowDelegate::kFocusContrast))
            << c.label << ": no focus frame of 3:1 against the row";
        if (c.selected) {
            EXPECT_GE(ListRowDelegate::contrast(QColor(background),
                                                c.view->palette().color(QPalette::Base)),
                      1.5)
                << c.label << ": the row is not drawn as selected";
            EXPECT_GE(mostContrastIn(image, rect.adjusted(2, 2, -2, -2), background),
                      ListRowDelegate::kTextContrast)
                << c.label << ": the selected row's text is not readable";
        }
    }

    // A file list read anew while it has the focus marks its first row.
    form->FileListBox1->setFocus(Qt::TabFocusReason);
    form->SetFileTypes(QStringLiteral("x|*.x"), QStringLiteral("x"), "*.mid;*.m3u");
    ASSERT_GE(form->FileListBox1->count(), 1);
    QApplication::processEvents();
    const QImage reread = form->FileListBox1->viewport()->grab().toImage();
    const QRect top = drawnRect(form->FileListBox1, form->FileListBox1->model()->index(0, 0));
    EXPECT_TRUE(hasTopLine(reread, top, backgroundOf(reread, top.adjusted(2, 2, -2, -2)),
                           ListRowDelegate::kFocusContrast));
    EXPECT_TRUE(form->FileListBox1->selectionModel()->selectedIndexes().isEmpty());

    // An empty work list with the focus marks the place of its first row.
    form->B_DeleteAllClick(form);
    form->LB_Selected->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QImage empty = form->LB_Selected->viewport()->grab().toImage();
    const QRect first(0, 0, form->LB_Selected->viewport()->width(), form->LB_Selected->rowHeight());
    EXPECT_TRUE(hasTopLine(empty, first, backgroundOf(empty, first.adjusted(2, 2, -2, -2)),
                           ListRowDelegate::kFocusContrast));
}

} // namespace
