/*
 * Keeps the chosen item's index apart from the combo box's own current index: picking a row sets
 * it, typing or an index out of range makes it -1.
 */
#include "platform/EditComboBox.h"

#include <QLineEdit>

EditComboBox::EditComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { m_itemIndex = -1; });
    connect(this, &QComboBox::activated, this, [this](int index) { m_itemIndex = index; });
}

void EditComboBox::setItemIndex(int index)
{
    m_itemIndex = index >= 0 && index < count() ? index : -1;
    if (m_itemIndex >= 0)
        setCurrentIndex(m_itemIndex);
}
