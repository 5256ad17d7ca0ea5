#include "app/core/SearchForCache.h"

#include "app/core/PictomatchBinding.h"

#include <QFileInfo>

int32_t TSearchForCache::Get(const QString& fileName, const TPMObject*& object) {
    object = nullptr;
    const QFileInfo info(fileName);
    const qint64 size = info.size();
    // The change time moves when the file is replaced or renamed over, even with the old modification time.
    const QDateTime modified = info.fileTime(QFileDevice::FileModificationTime);
    const QDateTime changed = info.fileTime(QFileDevice::FileMetadataChangeTime);
    if (const auto found = FEntries.find(fileName); found != FEntries.end()) {
        TEntry& entry = found->second;
        if (info.isFile() && entry.Size == size && entry.Modified == modified && entry.Changed == changed) {
            entry.Used = true;
            object = entry.Object.Get();
            return PM_OK;
        }
        FEntries.erase(found);
    }
    TEntry entry{size, modified, changed, FPictomatch.NewObject(), true};
    const std::u16string name = fileName.toStdU16String();
    TPMCreateObjectParameters create{};
    const int32_t status = FPictomatch.Functions().CreateObject(name.c_str(), entry.Object.Get(), &create);
    if (status != PM_OK)
        return status;
    object = FEntries.emplace(fileName, std::move(entry)).first->second.Object.Get();
    return PM_OK;
}

void TSearchForCache::DropUnused() {
    std::erase_if(FEntries, [](const auto& entry) { return !entry.second.Used; });
    for (auto& [name, entry] : FEntries)
        entry.Used = false;
}
