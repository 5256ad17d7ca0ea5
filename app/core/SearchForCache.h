// Search-for picture objects kept between scans while their file stays the same, so a scan does not
// decode every item's picture file again. A file whose size or times change is read anew; a file that
// cannot be read is never cached, so its error comes back at every scan.
#pragma once

#include "common/PictomatchOwners.h"

#include <QDateTime>
#include <QString>

#include <map>

class TPictomatchBinding;

class TSearchForCache {
public:
    explicit TSearchForCache(const TPictomatchBinding& pictomatch) : FPictomatch(pictomatch) {}

    // The object of the file, created when missing or stale. Returns the creation status; object is
    // null unless it is PM_OK.
    int32_t Get(const QString& fileName, const TPMObject*& object);
    // Entries not asked for since the last call are released.
    void DropUnused();
    void Clear() { FEntries.clear(); }

private:
    struct TEntry {
        qint64 Size = -1;
        QDateTime Modified;
        QDateTime Changed;
        TPMObjectOwner Object;
        bool Used = true;
    };
    const TPictomatchBinding& FPictomatch;
    std::map<QString, TEntry> FEntries;
};
