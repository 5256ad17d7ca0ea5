// The item list: one row per search item. A table model, so the window shows it in a view and the logic
// and the tests use it without one. Rows share their item with whoever holds it (a scan, reference
// pictures, the editor), and while a hold is taken, removing rows waits until the last hold ends, so
// row indexes stay what a running scan saw.
#pragma once

#include "app/core/SearchItemData.h"

#include <QAbstractTableModel>

#include <functional>
#include <memory>
#include <vector>

// The list's columns: the check box with the row image, then the item's name, detect type and scan area.
enum TItemColumn : int { icCheck, icName, icDetectType, icScanArea, icCount };

// How an item is passed around: by identity, shared with the list's row.
using TSearchItemPtr = std::shared_ptr<TSearchItemData>;

class TSearchItemList : public QAbstractTableModel {
    Q_OBJECT
public:
    // Turns a row image index into what the view draws (an icon); without one no image is shown.
    using TImageProvider = std::function<QVariant(int imageIndex)>;

    explicit TSearchItemList(QObject* parent = nullptr);
    ~TSearchItemList() override;

    void SetImageProvider(TImageProvider provider);

    int Count() const { return static_cast<int>(FRows.size()); }
    TSearchItemData* Item(int row) const;
    TSearchItemPtr SharedItem(int row) const;
    // The row of the item, -1 when it is no longer listed.
    int RowOf(const TSearchItemData* item) const;

    // Keeps rows from being removed while it lives; removals asked for meanwhile happen when the last
    // hold ends.
    class THold {
    public:
        explicit THold(TSearchItemList& list);
        ~THold();
        THold(const THold&) = delete;
        THold& operator=(const THold&) = delete;

    private:
        TSearchItemList& FList;
    };
    bool Held() const { return FHolds > 0; }
    bool Checked(int row) const;
    // Reports the change through ItemChecked like a click on the box, unless report is false.
    void SetChecked(int row, bool checked, bool report = true);
    int ImageIndex(int row) const;
    void SetImageIndex(int row, int imageIndex);
    // The text of one of the columns from icName on.
    QString SubItem(int row, TItemColumn column) const;
    void SetSubItem(int row, TItemColumn column, const QString& text);

    // Appends a row with an empty caption, the given texts and image; returns its index.
    int Append(std::unique_ptr<TSearchItemData> item, bool checked, int imageIndex, const QString& name,
               const QString& detectTypeText, const QString& scanAreaText);
    // Removing a row releases its item (destroyed once nobody else holds it). Deferred while held.
    void Remove(int row);
    void Clear();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // A row's check box changed (by the user or by SetChecked), not when a row is appended.
    void ItemChecked(int row);

private:
    struct TRow {
        TSearchItemPtr Item;
        bool Checked = false;
        int ImageIndex = iiNotReady;
        QString SubItems[icCount - icName];
    };
    bool ValidRow(int row) const { return row >= 0 && row < Count(); }
    static bool TextColumn(int column) { return column >= icName && column < icCount; }

    void ApplyPendingRemovals();

    std::vector<TRow> FRows;
    TImageProvider FImageProvider;
    int FHolds = 0;
    bool FPendingClear = false;
    std::vector<const TSearchItemData*> FPendingRemovals;
};
