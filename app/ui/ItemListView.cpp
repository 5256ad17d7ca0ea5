#include "app/ui/ItemListView.h"

void TItemListView::focusInEvent(QFocusEvent* event) {
    // The view asks where its cursor would go first and makes that row current: nowhere.
    FTakingFocus = true;
    QTreeView::focusInEvent(event);
    FTakingFocus = false;
}

QModelIndex TItemListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if (FTakingFocus)
        return {};
    return QTreeView::moveCursor(action, modifiers);
}
