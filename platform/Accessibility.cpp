/*
 * Supplies Qt's accessibility layer with interfaces for the application, combo boxes, list boxes
 * and up-down arrows, and roles for tool bars and caption strips. `install()` registers the
 * factory `makeInterface`, which Qt then calls when an object's interface is first asked for. The
 * interfaces mostly hold no copy of a control's state: each query reads the live widget, so
 * answers follow the screen. The list box is the exception in what it keeps, a map of the row
 * interfaces it has already handed out. Names come from one place, `nameOf()`, which the combo box
 * interface and the event filter for edit fields share.
 */
#include "platform/Accessibility.h"

#include "platform/Application.h"
#include "platform/DialogCaption.h"
#include "platform/ListBox.h"
#include "platform/ToolBar.h"
#include "platform/UpDown.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QWindow>

#include <algorithm>
#include <map>

namespace {

// The application: its windows on the screen. Menus and popups are reached through the
// controls that open them, as in Qt's own tree.
class ApplicationAccessible : public QAccessibleInterface
{
public:
    bool isValid() const override { return qApp != nullptr; }
    QObject* object() const override { return qApp; }
    QWindow* window() const override { return nullptr; }
    QAccessibleInterface* parent() const override { return nullptr; }

    QAccessibleInterface* child(int index) const override
    {
        // The list is built anew on each call, so an index holds only until a window is shown or
        // hidden.
        const QList<QAccessibleInterface*> shown = windows();
        return index >= 0 && index < shown.size() ? shown[index] : nullptr;
    }
    int childCount() const override { return static_cast<int>(windows().size()); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // The cast only serves the list's element type; nothing is changed through the pointer. A
        // null or unlisted child gives -1.
        return static_cast<int>(windows().indexOf(const_cast<QAccessibleInterface*>(child)));
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Where windows overlap, the first in Qt's list order is returned, which need not be the
        // one on top.
        for (QAccessibleInterface* window : windows()) {
            if (window->rect().contains(x, y))
                return window;
        }
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        QWindow* focused = QGuiApplication::focusWindow();
        return focused ? focused->accessibleRoot() : nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return Application::title();
        case QAccessible::Description:
            return QGuiApplication::applicationFilePath();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Application; }
    QAccessible::State state() const override { return {}; }

private:
    // `child()`, `childCount()`, `indexOfChild()` and `childAt()` all go through this one filter,
    // which keeps their indexes and counts in agreement.
    static QList<QAccessibleInterface*> windows()
    {
        QList<QAccessibleInterface*> shown;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            const Qt::WindowType type = window->type();
            if (!window->isVisible() || type == Qt::Popup || type == Qt::ToolTip ||
                type == Qt::Desktop)
                continue;
            // A window without an accessible root is left out, so the list never holds null and
            // `childAt()` can use each entry unchecked.
            if (QAccessibleInterface* root = window->accessibleRoot())
                shown.push_back(root);
        }
        return shown;
    }
};

// A combo box named by its label; its value is its text, which a screen reader also reads
// through the text interface (AT-SPI carries no value text of a combo box otherwise).
class ComboBoxAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit ComboBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The text interface is a second base class at its own address inside the object. The
        // caller casts the `void*` straight back to that type, so the conversion has to happen
        // here, before the type is lost.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The value as read-only text.
    QString text(int start, int end) const override
    {
        const QString shown = value();
        // Start is clamped first because it is the lower bound for end, and `std::clamp` needs
        // bounds in order. A negative end means up to the last character. With "Large", (1, -1)
        // gives "arge", (2, 99) gives "rge", and (4, 2) has its end raised to 4 and gives an empty
        // string.
        start = std::clamp(start, 0, static_cast<int>(shown.size()));
        end = end < 0 ? static_cast<int>(shown.size())
                      : std::clamp(end, start, static_cast<int>(shown.size()));
        return shown.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(value().size()); }
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // The whole text is reported as one run without attributes, whatever offset is asked for.
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

    int childCount() const override { return static_cast<int>(parts().size()); }
    // An index is a place in `parts()` at this moment. In an editable box the edit field is child
    // 1 while the popup list is shown and child 0 once it is closed.
    QAccessibleInterface* child(int index) const override
    {
        const QList<QObject*> shown = parts();
        return index >= 0 && index < shown.size()
                   ? QAccessible::queryAccessibleInterface(shown[index])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Children are matched by the object behind them, not by interface pointer.
        return child ? static_cast<int>(parts().indexOf(child->object())) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (QObject* part : parts()) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(part);
            if (face && face->rect().contains(x, y))
                return face;
        }
        return nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return Accessibility::nameOf(box());
        case QAccessible::Value:
            return value();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override
    {
        // Show-menu and press are both offered because tools differ in which they look for;
        // `doAction()` treats them alike. The base class's own actions stay available after them.
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction() || action == pressAction())
            box()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    // The constructor takes nothing but a `QComboBox`, which is what makes the unchecked cast
    // valid.
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
    QString value() const
    {
        return box()->lineEdit() ? box()->lineEdit()->text() : box()->currentText();
    }

    // The popup list while it is shown, then the edit field of an editable box.
    QList<QObject*> parts() const
    {
        QList<QObject*> shown;
        if (box()->view() && box()->view()->isVisible())
            shown.push_back(box()->view());
        if (box()->lineEdit())
            shown.push_back(box()->lineEdit());
        return shown;
    }
};

// One row of a ListBox: it stands for a position in the list, read when asked.
class ListBoxRowAccessible : public QAccessibleInterface
{
public:
    ListBoxRowAccessible(ListBox* view, int row) : m_view(view), m_row(row) {}

    int row() const { return m_row; }

    // Validity is worked out on each call. If a list shrinks from five rows to four, the interface
    // for row 4 turns invalid, and it is valid again once a fifth row returns.
    bool isValid() const override { return m_view && m_row < m_view->rows(); }
    // A row is not a `QObject`, so Qt cannot find its interface by object; the list registers it
    // by hand in `ListBoxAccessible::child()`.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        // Qt hands back the interface it has cached for the view, so this is the same pointer as
        // the list's `this`, which `indexOfChild()` relies on.
        return QAccessible::queryAccessibleInterface(m_view.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        // `index()` uses the view without a check, so validity must be settled before it is
        // called.
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name:
            return index().data(Qt::DisplayRole).toString();
        case QAccessible::Description:
            return index().data(Qt::ToolTipRole).toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // `visualRect()` is in viewport coordinates, while accessibility wants screen coordinates.
        // Only the corner needs mapping; the size is the same in both.
        const QRect onViewport = m_view->visualRect(index());
        return {m_view->viewport()->mapToGlobal(onViewport.topLeft()), onViewport.size()};
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        const QModelIndex here = index();
        state.selectable = m_view->selectionMode() != QAbstractItemView::NoSelection;
        state.selected = m_view->selectionModel() && m_view->selectionModel()->isSelected(here);
        state.focusable = true;
        state.focused = m_view->hasFocus() && m_view->currentIndex() == here;
        // A row that is partly scrolled out still counts as on screen; only one with no overlap
        // with the viewport is offscreen.
        state.offscreen = !m_view->viewport()->rect().intersects(m_view->visualRect(here));
        return state;
    }

private:
    // Precondition: the view exists and has a model. Rows are counted below the view's root index,
    // and column 0 stands for the whole row.
    QModelIndex index() const { return m_view->model()->index(m_row, 0, m_view->rootIndex()); }

    // A guarded pointer, null once the view is destroyed, so a row that a tool still refers to
    // reports itself invalid.
    QPointer<ListBox> m_view;
    int m_row;
};

// A ListBox: a list whose children are its rows. Row interfaces are made as a tool asks for
// them and live as long as the list's own.
class ListBoxAccessible : public QAccessibleWidget
{
public:
    explicit ListBoxAccessible(ListBox* view) : QAccessibleWidget(view, QAccessible::List) {}

    ~ListBoxAccessible() override
    {
        // The rows are registered with Qt's accessibility cache, so they are deleted through their
        // ids, which also clears their cache entries; a plain `delete` would leave those behind.
        for (const auto& [row, id] : m_rows)
            QAccessible::deleteAccessibleInterface(id);
    }

    // Without a model there are no rows, and `child()` takes its upper limit from here.
    int childCount() const override { return view()->model() ? view()->rows() : 0; }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Asking twice for a row gives the same interface, so its identity is stable for the tool.
        // Entries stay in the map when rows go away and serve again for whatever item later stands
        // at that position.
        const auto found = m_rows.find(index);
        if (found != m_rows.end())
            return QAccessible::accessibleInterface(found->second);
        auto* row = new ListBoxRowAccessible(view(), index);
        // Registering passes ownership to Qt's cache; the map keeps just the id needed to find or
        // delete the interface later.
        m_rows[index] = QAccessible::registerAccessibleInterface(row);
        return row;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // The role and the parent together show that the child is one of this list's rows. They
        // must be tested before the cast below, which checks nothing itself.
        if (!child || child->role() != QAccessible::ListItem || child->parent() != this)
            return -1;
        return static_cast<const ListBoxRowAccessible*>(child)->row();
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The point arrives in screen coordinates and `indexAt()` expects viewport ones. A point
        // below the last row gives an invalid index and so no child.
        const QModelIndex at = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return at.isValid() ? child(at.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    ListBox* view() const { return static_cast<ListBox*>(widget()); }

    // Mutable because `child()` is const in Qt's interface yet has to remember the rows it makes.
    // Keyed by row position.
    mutable std::map<int, QAccessible::Id> m_rows;
};

// The up-down arrows: a spin box whose value is the position and whose actions step it; a
// screen reader reads and sets the value through the value interface.
class UpDownAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit UpDownAccessible(UpDown* arrows) : QAccessibleWidget(arrows, QAccessible::SpinBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return arrows()->shownPosition(); }
    // A value that cannot be converted to a number arrives as 0.
    void setCurrentValue(const QVariant& value) override { arrows()->setPosition(value.toInt()); }
    QVariant maximumValue() const override { return arrows()->max(); }
    QVariant minimumValue() const override { return arrows()->min(); }
    QVariant minimumStepSize() const override { return 1; }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QString::number(arrows()->shownPosition());
        return QAccessibleWidget::text(t);
    }
    // Replaces the base class's actions instead of adding to them, and `doAction()` ignores other
    // names.
    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString& action) override
    {
        if (action == increaseAction())
            arrows()->stepBy(1);
        else if (action == decreaseAction())
            arrows()->stepBy(-1);
    }

private:
    UpDown* arrows() const { return static_cast<UpDown*>(widget()); }
};

// Qt calls this with the object's own class name and then with each base class name in turn, so a
// class derived from `ListBox` still gets the list interface when its base's turn comes. The name
// test picks the turn, and the cast confirms the type. The caller takes over the returned
// interface.
QAccessibleInterface* makeInterface(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (className == QLatin1String("ToolBar") && qobject_cast<ToolBar*>(object))
        return new QAccessibleWidget(widget, QAccessible::ToolBar);
    // The caption strip is a label showing the title; a title bar would reach a screen reader
    // as a text object.
    if (className == QLatin1String("DialogCaption") && qobject_cast<DialogCaption*>(object))
        return new QAccessibleWidget(widget, QAccessible::StaticText);
    if (className == QLatin1String("UpDown")) {
        if (auto* arrows = qobject_cast<UpDown*>(object))
            return new UpDownAccessible(arrows);
    }
    // Compared by object, not by name, so it matches whatever class the application object has.
    if (object == qApp)
        return new ApplicationAccessible;
    if (className == QLatin1String("ListBox")) {
        if (auto* view = qobject_cast<ListBox*>(object))
            return new ListBoxAccessible(view);
    }
    if (className == QLatin1String("QComboBox")) {
        if (auto* box = qobject_cast<QComboBox*>(object))
            return new ComboBoxAccessible(box);
    }
    // Null means not handled here: Qt goes on to its other factories and then to the base class
    // name.
    return nullptr;
}

// Gives a combo box's edit field the combo box's name once the combo box is about to show.
class EditFieldNamer : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // By this time the dialog's labels and their buddies are normally in place, which they are
        // not while the combo box is being constructed.
        if (event->type() == QEvent::Show || event->type() == QEvent::Polish) {
            if (auto* box = qobject_cast<QComboBox*>(watched); box && box->lineEdit()) {
                const QString name = Accessibility::nameOf(box);
                // Setting a name notifies accessibility clients, so an unchanged one is not set
                // again. A different name on the edit field is overwritten, so the combo box or
                // its label is the place to set it.
                if (box->lineEdit()->accessibleName() != name)
                    box->lineEdit()->setAccessibleName(name);
            }
        }
        // The event is only observed; returning true would keep the combo box from being shown or
        // polished properly.
        return false;
    }
};

} // namespace

namespace Accessibility {

// The application object must exist before this is called, since the filter is installed on it and
// owned by it.
void install()
{
    QAccessible::installFactory(makeInterface);
    qApp->installEventFilter(new EditFieldNamer(qApp));
}

QString withoutShortcutMarks(const QString& label)
{
    // Matches a mark that stands alone in ASCII or full-width parentheses, as in East Asian
    // labels: "打开(&O)" becomes "打开". It is removed whole and first, as the loop below would drop
    // only the "&" and leave "(O)".
    static const QRegularExpression kMarkInParentheses(QStringLiteral("[(（]&[^&][)）]"));
    QString text = label;
    text.remove(kMarkInParentheses);
    QString name;
    name.reserve(text.size());
    // "&Save && Exit:" becomes "Save & Exit:" here. Skipping ahead and then appending keeps the
    // second "&" of a pair from being taken as a new mark. A lone "&" at the very end has nothing
    // to mark and is kept.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i; // "&x" is "x", "&&" is "&"
        name += text[i];
    }
    // Trimmed before the colon test so that "Name: " is seen to end in a colon, and again
    // afterwards so that "Name :" leaves no space. One colon is removed, ASCII or full-width.
    name = name.trimmed();
    if (name.endsWith(QLatin1Char(':')) || name.endsWith(QChar(0xFF1A)))
        name.chop(1);
    return name.trimmed();
}

QString nameOf(const QWidget* control)
{
    if (!control)
        return {};
    // An explicitly set name wins over a label and is returned as it stands, with no marks
    // stripped.
    if (!control->accessibleName().isEmpty())
        return control->accessibleName();
    // The search covers the control's whole window at any depth, so the label need not share the
    // control's parent. If several labels have it as buddy, the first found gives the name; with
    // none the name is empty.
    for (const QLabel* label : control->window()->findChildren<QLabel*>()) {
        if (label->buddy() == control)
            return withoutShortcutMarks(label->text());
    }
    return {};
}

} // namespace Accessibility
