#pragma once

#include <QComboBox>

// A drop-down combo box with an edit field whose choice is the selected item, never the text:
// choosing an item selects it, typing into the edit field leaves no item selected (ItemIndex()
// is -1). Typed text is never added to the list.
class EditComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit EditComboBox(QWidget* parent = nullptr);

    int ItemIndex() const { return m_itemIndex; }
    void setItemIndex(int index);

private:
    int m_itemIndex = -1;
};
