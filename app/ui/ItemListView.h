// The view of the item list.
#pragma once

#include <QTreeView>

// Taking the keyboard focus leaves the list without a current row when it had none. A view makes its
// first row current then, and here the current row is the chosen one (the commands work on it), so a
// user who chose no item would find the first one chosen, and saved as such.
class TItemListView : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;

protected:
    void focusInEvent(QFocusEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    bool FTakingFocus = false;
};
