#include "app/core/ScanNotices.h"

bool TScanNotices::Note(const std::shared_ptr<TSearchItemData>& item, const QString& text) {
    std::erase_if(FNotices, [](const auto& entry) { return entry.first.expired(); });
    QString& last = FNotices[item];
    if (last == text)
        return false;
    last = text;
    return true;
}
