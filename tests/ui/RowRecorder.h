#pragma once

#include "platform/ListRowDelegate.h"

#include <vector>

// Draws rows as the list's delegate does and writes down which rows it drew.
class RowRecorder : public ListRowDelegate
{
public:
    using ListRowDelegate::ListRowDelegate;
    mutable std::vector<int> drawn;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        drawn.push_back(index.row());
        ListRowDelegate::paint(painter, option, index);
    }
};
