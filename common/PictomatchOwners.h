// Owners of the records the library fills: a picture object or a search result is released through
// the library's own free function on every path. The free function is handed in, so the same owner
// serves a caller that links the library and one that binds it at run time.
#pragma once

#include "pictomatch/PictomatchDefs.h"

template <typename TRecord> class TPMRecordOwner {
public:
    using TFree = int32_t (*)(TRecord*);

    explicit TPMRecordOwner(TFree free = nullptr) noexcept : FFree(free) {}
    ~TPMRecordOwner() { Reset(); }
    TPMRecordOwner(const TPMRecordOwner&) = delete;
    TPMRecordOwner& operator=(const TPMRecordOwner&) = delete;
    TPMRecordOwner(TPMRecordOwner&& other) noexcept : FRecord(other.FRecord), FFree(other.FFree) {
        other.FRecord = TRecord{};
    }
    TPMRecordOwner& operator=(TPMRecordOwner&& other) noexcept {
        if (this != &other) {
            Reset();
            FRecord = other.FRecord;
            FFree = other.FFree;
            other.FRecord = TRecord{};
        }
        return *this;
    }

    // The record for the library to fill; zero until then.
    TRecord* Get() noexcept { return &FRecord; }
    const TRecord* Get() const noexcept { return &FRecord; }
    TRecord* operator->() noexcept { return &FRecord; }
    const TRecord* operator->() const noexcept { return &FRecord; }
    const TRecord& operator*() const noexcept { return FRecord; }

    // Releases what the record holds (the library accepts a zero record) and zeroes it.
    void Reset() noexcept {
        if (FFree != nullptr)
            FFree(&FRecord);
        FRecord = TRecord{};
    }

private:
    TRecord FRecord{};
    TFree FFree;
};

using TPMObjectOwner = TPMRecordOwner<TPMObject>;
using TPMResultOwner = TPMRecordOwner<TPMResult>;
