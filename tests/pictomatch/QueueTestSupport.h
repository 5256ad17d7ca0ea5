// What the queue tests share: picture objects made through the exports, a gate that holds workers inside
// their callbacks, and a wait for deliveries that blocks instead of polling.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "common/Bitmap32.h"
#include "pictomatch/PictomatchDefs.h"
#include "platform/MessageWindow.h"

// Long enough for any queue under a sanitizer; only a lost delivery or a deadlock ever reaches it.
inline constexpr std::chrono::seconds DeliveryTimeout{120};

// A picture object made by Pictomatch_CreateObjectFromBitmapHandle and freed with Pictomatch_FreeObject
// unless handed over (Release) to a queue that frees it.
class TQueueObject {
public:
    explicit TQueueObject(TBitmap32 picture) : FPicture(std::move(picture)) {
        TBitmapHandleRecord handle = FPicture.Handle();
        const TPMCreateObjectParameters none{};
        Code = Pictomatch_CreateObjectFromBitmapHandle(&handle, &Object, &none);
    }
    ~TQueueObject() { Pictomatch_FreeObject(&Object); }
    TQueueObject(const TQueueObject&) = delete;
    TQueueObject& operator=(const TQueueObject&) = delete;
    // The record for a job whose queue frees it; this holder forgets it.
    TPMObject Release() {
        const TPMObject handed = Object;
        Object = TPMObject{};
        return handed;
    }
    int32_t Code;
    TPMObject Object{};

private:
    TBitmap32 FPicture;
};

// Holds every worker that enters Pass until Open is called.
class TGate {
public:
    void Pass() {
        std::unique_lock lock(FLock);
        ++FWaiting;
        FChanged.notify_all();
        FChanged.wait(lock, [this] { return FOpen; });
    }
    // True once count workers are held.
    bool WaitForHeld(int count) {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, DeliveryTimeout, [&] { return FWaiting >= count; });
    }
    void Open() {
        std::lock_guard lock(FLock);
        FOpen = true;
        FChanged.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    int FWaiting = 0;
    bool FOpen = false;
};

// Pumps the calling thread's windows until done() holds; false when nothing arrived for DeliveryTimeout.
template <typename TCondition> bool PumpUntil(TCondition done) {
    for (;;) {
        PumpThreadMessages();
        if (done())
            return true;
        if (!WaitThreadMessage(static_cast<int32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(DeliveryTimeout).count())))
            return false;
    }
}
