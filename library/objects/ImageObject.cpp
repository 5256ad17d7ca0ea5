/*
 * Tracks every live TPMImageObject address in one mutex-guarded set: construction inserts,
 * destruction erases, and TakeLivePicture hands a record's holder out only when its pointer is
 * listed and its ID matches.
 */
#include "library/objects/ImageObject.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {
struct TLiveHolders {
    std::mutex Lock;
    std::unordered_set<const void*> Holders;
};

// Made on first use and never destroyed, so holders freed by static destructors still find it.
TLiveHolders& Live() {
    static auto* live = new TLiveHolders;
    return *live;
}
} // namespace

TPMImageObject::TPMImageObject() {
    TLiveHolders& live = Live();
    std::lock_guard<std::mutex> lock(live.Lock);
    live.Holders.insert(this);
}

TPMImageObject::~TPMImageObject() {
    TLiveHolders& live = Live();
    std::lock_guard<std::mutex> lock(live.Lock);
    live.Holders.erase(this);
}

TPMImageObject* TakeLivePicture(const TPMObject& record) {
    if (record.ImageObject == nullptr)
        return nullptr;
    TLiveHolders& live = Live();
    std::lock_guard<std::mutex> lock(live.Lock);
    // Looked up before the cast, so an unlisted pointer is never read through.
    const auto found = live.Holders.find(record.ImageObject);
    if (found == live.Holders.end())
        return nullptr;
    auto* holder = static_cast<TPMImageObject*>(record.ImageObject);
    if (std::memcmp(&holder->ID, &record.ID, sizeof(TGUID)) != 0)
        return nullptr;
    // Unlisted under the lock: a concurrent second take of the same record returns null, and the
    // destructor's later erase finds nothing.
    live.Holders.erase(found);
    return holder;
}

size_t LivePictureCount() {
    TLiveHolders& live = Live();
    std::lock_guard<std::mutex> lock(live.Lock);
    return live.Holders.size();
}
