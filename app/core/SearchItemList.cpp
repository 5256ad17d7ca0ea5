/*
 * The table model behind the item list. Each row keeps a shared item, its check state, an image
 * index and the texts of the name, detect type and scan area columns. Getters and setters check
 * the row first and return an empty value or do nothing when it is out of range. Each setter emits
 * dataChanged only for the cell it changed. While any THold lives, Remove and Clear only record
 * the request, and the last hold's destructor carries it out.
 */
#include "app/core/SearchItemList.h"

TSearchItemList::TSearchItemList(QObject* parent) : QAbstractTableModel(parent) {}

TSearchItemList::~TSearchItemList() = default;

void TSearchItemList::SetImageProvider(TImageProvider provider) {
    FImageProvider = std::move(provider);
    // Only the check column draws images, so only its cells are redrawn. With no rows,
    // index(Count() - 1, ...) would have row -1, so the empty case is skipped.
    if (!FRows.empty())
        emit dataChanged(index(0, icCheck), index(Count() - 1, icCheck), {Qt::DecorationRole});
}

TSearchItemData* TSearchItemList::Item(int row) const {
    return ValidRow(row) ? FRows[row].Item.get() : nullptr;
}

TSearchItemPtr TSearchItemList::SharedItem(int row) const {
    return ValidRow(row) ? FRows[row].Item : nullptr;
}

int TSearchItemList::RowOf(const TSearchItemData* item) const {
    for (int row = 0; row < Count(); ++row) {
        // Matches by identity, not by content, so two items with equal fields are still told
        // apart.
        if (FRows[row].Item.get() == item)
            return row;
    }
    return -1;
}

TSearchItemList::THold::THold(TSearchItemList& list) : FList(list) {
    ++FList.FHolds;
}

TSearchItemList::THold::~THold() {
    // Holds nest through the counter. Only the last one to end applies what was deferred.
    if (--FList.FHolds == 0)
        FList.ApplyPendingRemovals();
}

void TSearchItemList::ApplyPendingRemovals() {
    // A pending clear takes every row, so the removals recorded alongside it are dropped rather
    // than replayed.
    if (FPendingClear) {
        FPendingClear = false;
        FPendingRemovals.clear();
        Clear();
        return;
    }
    // Removals are recorded by item rather than by row, because each removal shifts the rows after
    // it. RowOf finds the item's current row. An item that is already gone gives -1, which Remove
    // ignores. Held() is false here, so each Remove acts at once.
    const std::vector<const TSearchItemData*> pending = std::move(FPendingRemovals);
    FPendingRemovals.clear();
    for (const TSearchItemData* item : pending)
        Remove(RowOf(item));
}

bool TSearchItemList::Checked(int row) const {
    return ValidRow(row) && FRows[row].Checked;
}

void TSearchItemList::SetChecked(int row, bool checked, bool report) {
    // An unchanged state returns early, so neither dataChanged nor ItemChecked fires.
    if (!ValidRow(row) || FRows[row].Checked == checked)
        return;
    FRows[row].Checked = checked;
    emit dataChanged(index(row, icCheck), index(row, icCheck), {Qt::CheckStateRole});
    if (report)
        emit ItemChecked(row);
}

int TSearchItemList::ImageIndex(int row) const {
    return ValidRow(row) ? FRows[row].ImageIndex : -1;
}

void TSearchItemList::SetImageIndex(int row, int imageIndex) {
    if (!ValidRow(row))
        return;
    FRows[row].ImageIndex = imageIndex;
    emit dataChanged(index(row, icCheck), index(row, icCheck), {Qt::DecorationRole});
}

QString TSearchItemList::SubItem(int row, TItemColumn column) const {
    if (!ValidRow(row) || !TextColumn(column))
        return {};
    // SubItems holds only the text columns, offset by icName. For example, icScanArea (3) maps to
    // slot 2.
    return FRows[row].SubItems[column - icName];
}

void TSearchItemList::SetSubItem(int row, TItemColumn column, const QString& text) {
    if (!ValidRow(row) || !TextColumn(column))
        return;
    FRows[row].SubItems[column - icName] = text;
    emit dataChanged(index(row, column), index(row, column), {Qt::DisplayRole});
}

int TSearchItemList::Append(std::unique_ptr<TSearchItemData> item, bool checked, int imageIndex,
                            const QString& name, const QString& detectTypeText, const QString& scanAreaText) {
    const int row = Count();
    beginInsertRows(QModelIndex(), row, row);
    FRows.push_back(TRow{std::move(item), checked, imageIndex, {name, detectTypeText, scanAreaText}});
    endInsertRows();
    return row;
}

void TSearchItemList::Remove(int row) {
    if (!ValidRow(row))
        return;
    if (Held()) {
        // Stores the item pointer, not the row, so an earlier row's removal cannot make this one
        // hit the wrong row.
        FPendingRemovals.push_back(FRows[row].Item.get());
        return;
    }
    beginRemoveRows(QModelIndex(), row, row);
    FRows.erase(FRows.begin() + row);
    endRemoveRows();
}

void TSearchItemList::Clear() {
    if (Held()) {
        FPendingClear = true;
        return;
    }
    // Skips a model reset that would change nothing.
    if (FRows.empty())
        return;
    beginResetModel();
    FRows.clear();
    endResetModel();
}

int TSearchItemList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

int TSearchItemList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : icCount;
}

QVariant TSearchItemList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !ValidRow(index.row()))
        return {};
    const TRow& row = FRows[index.row()];
    if (index.column() == icCheck) {
        if (role == Qt::CheckStateRole)
            return row.Checked ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::DecorationRole && FImageProvider)
            return FImageProvider(row.ImageIndex);
        return {};
    }
    // The tooltip repeats the cell text, so a clipped name can be read in full.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return row.SubItems[index.column() - icName];
    return {};
}

bool TSearchItemList::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != icCheck || role != Qt::CheckStateRole || !ValidRow(index.row()))
        return false;
    // report keeps its default, so a click in the view emits ItemChecked just as a programmatic
    // change would.
    SetChecked(index.row(), static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked);
    return true;
}

Qt::ItemFlags TSearchItemList::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == icCheck)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

QVariant TSearchItemList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case icCheck:
        return QStringLiteral("  X");
    case icName:
        return QStringLiteral("  Search item name");
    case icDetectType:
        return QStringLiteral("  Detect type");
    case icScanArea:
        return QStringLiteral("  Scan area");
    default:
        return {};
    }
}
