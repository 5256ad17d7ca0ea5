#include "app/core/SearchForCache.h"

#include "app/core/PictomatchBinding.h"
#include "app/core/SearchThread.h"
#include "common/FreeImageLoader.h"

#include <QFileInfo>

TSearchForCache::TState TSearchForCache::StateOf(const QString& fileName) {
    // One system call: every scan asks this of every picture item's file.
    return FileVersionOf(fileName.toStdString());
}

TSearchForCache::TLoad TSearchForCache::Answer(TEntry& entry) const {
    entry.Used = true;
    const TPMObject* object =
        entry.Status == PM_OK && entry.Object->ImageObject != nullptr ? entry.Object.Get() : nullptr;
    return {entry.Status, entry.Reason, object, entry.Size, entry.Serial};
}

TSearchForCache::TLoad TSearchForCache::Get(const QString& fileName, int32_t maxWidth, int32_t maxHeight) {
    const TState state = StateOf(fileName);
    const auto fits = [&](const TPMDimensions& size) {
        return size.Width <= maxWidth && size.Height <= maxHeight;
    };
    if (const auto found = FEntries.find(fileName); found != FEntries.end()) {
        TEntry& entry = found->second;
        // A picture refused as too large is made again once the desktop can hold it.
        const bool refusedAndNowFits =
            entry.Status == PM_OK && !entry.Object->ImageObject && fits(entry.Size);
        if (entry.File == state && !refusedAndNowFits)
            return Answer(entry);
        FEntries.erase(found);
    }
    TEntry entry{state, PM_OK, {}, {}, FPictomatch.NewObject(), true, ++FLastSerial};
    // A picture whose header declares it larger than the desktop can never be found: refused on that size,
    // before the library would read and decode it all (a few header bytes can claim a gigabyte of pixels).
    const std::string utf8Name = fileName.toStdString();
    bool declared = false;
    FThread.Run(
        [&] { declared = GetPictureFileDeclaredSize(utf8Name, entry.Size.Width, entry.Size.Height); });
    if (declared && !fits(entry.Size))
        return Answer(FEntries.insert_or_assign(fileName, std::move(entry)).first->second);
    entry.Size = {};
    const std::u16string name = fileName.toStdU16String();
    const auto create = FPictomatch.Functions().CreateObject;
    TPMObject* object = entry.Object.Get();
    int32_t status = PM_ERROR_UNEXPECTED;
    FThread.Run([&] {
        const TPMCreateObjectParameters parameters{};
        status = create(name.c_str(), object, &parameters);
    });
    entry.Status = status;
    if (status != PM_OK) {
        entry.Object.Reset();
        entry.Reason = PictureLoadFailureReason(fileName, status);
    } else {
        entry.Size = entry.Object->OriginalDimensions;
        if (!fits(entry.Size))
            entry.Object.Reset();
    }
    return Answer(FEntries.insert_or_assign(fileName, std::move(entry)).first->second);
}

void TSearchForCache::DropUnused() {
    std::erase_if(FEntries, [](const auto& entry) { return !entry.second.Used; });
    for (auto& [name, entry] : FEntries)
        entry.Used = false;
}

QString PictureLoadFailureReason(const QString& fileName, int32_t status) {
    if (status == PM_ERROR_NO_FREEIMAGE)
        return QStringLiteral("the picture library FreeImage is not available");
    if (status != PM_ERROR_LOAD)
        return {};
    if (fileName.isEmpty())
        return QStringLiteral("no picture file is named");
    // The program binds FreeImage at its start; a caller that did not gets it bound here.
    if (!FreeImageAvailable())
        LoadFreeImage();
    return QString::fromStdString(PictureRefusalText(PictureFileRefusal(fileName.toStdString())));
}
