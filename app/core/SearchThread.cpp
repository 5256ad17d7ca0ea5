#include "app/core/SearchThread.h"

#include <QEventLoop>

TSearchThread::~TSearchThread() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FEnding = true;
    }
    FChanged.notify_all();
    if (FThread.joinable())
        FThread.join();
}

void TSearchThread::Run(const std::function<void()>& job) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FBusy) {
            job();
            return;
        }
        FBusy = true;
    }
    QEventLoop loop;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FJob = &job;
        // Queued: a quit sent before exec() starts still ends the loop.
        FDone = [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); };
        if (!FThread.joinable())
            FThread = std::thread(&TSearchThread::Loop, this);
    }
    FChanged.notify_one();
    loop.exec();
    // The loop also ends (and would not start again) when the program is asked to quit; the job still
    // finishes first.
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [this] { return FJob == nullptr; });
    FBusy = false;
}

void TSearchThread::Loop() {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FChanged.wait(lock, [this] { return FEnding || FJob != nullptr; });
        if (FJob == nullptr)
            return;
        const std::function<void()>* job = FJob;
        lock.unlock();
        (*job)();
        lock.lock();
        FJob = nullptr;
        FDone();
        FChanged.notify_all();
    }
}
