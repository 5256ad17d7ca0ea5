// Search-for picture objects kept between scans while their file stays the same, so a scan does not
// decode every item's picture file again. What could not be made is remembered the same way: a file that
// fails to load is read again only once its size or times change, and a picture larger than the desktop
// (never to be found, and its pixels held for nothing) only once the file changes or the desktop grows. That
// size is read from the file's header first, so such a picture is never decoded.
#pragma once

#include "common/PictomatchOwners.h"
#include "platform/FileVersion.h"

#include <QString>

#include <map>

class TPictomatchBinding;
class TSearchThread;

class TSearchForCache {
public:
    struct TLoad {
        int32_t Status = PM_OK;            // the creation's status
        QString Reason;                    // why the creation failed, when that could be found out
        const TPMObject* Object = nullptr; // set when Status is PM_OK and the picture fits the limits
        TPMDimensions Size{};              // the picture's size when it was made
        uint64_t Serial = 0;               // differs for every object made, even at a freed one's address
    };

    // Loads run on thread, so a large file does not stop the window.
    TSearchForCache(const TPictomatchBinding& pictomatch, TSearchThread& thread)
        : FPictomatch(pictomatch), FThread(thread) {}

    // The object of the file, created when missing or stale. A picture wider than maxWidth or higher than
    // maxHeight is not kept (not even made when its header tells): Object stays null and Size tells its
    // size.
    TLoad Get(const QString& fileName, int32_t maxWidth, int32_t maxHeight);
    // Entries not asked for since the last call are released.
    void DropUnused();
    void Clear() { FEntries.clear(); }

private:
    using TState = TFileVersion;
    struct TEntry {
        TState File;
        int32_t Status = PM_OK;
        QString Reason;
        TPMDimensions Size{};
        TPMObjectOwner Object; // empty when the load failed or the picture was too large
        bool Used = true;
        uint64_t Serial = 0;
    };
    static TState StateOf(const QString& fileName);
    TLoad Answer(TEntry& entry) const;

    const TPictomatchBinding& FPictomatch;
    TSearchThread& FThread;
    std::map<QString, TEntry> FEntries;
    uint64_t FLastSerial = 0;
};

// Why a picture file could not be made into a search-for object with the given status: a missing, unreadable
// or irregular file, or a file the loader refused. Empty when nothing more than the status is known.
QString PictureLoadFailureReason(const QString& fileName, int32_t status);
