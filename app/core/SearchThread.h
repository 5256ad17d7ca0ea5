// TSearchThread: one thread kept for the searches of the scans, so a scan of many items does not start a
// thread (with its stack's page faults) for every one of them.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TSearchThread {
public:
    TSearchThread() = default;
    ~TSearchThread();
    TSearchThread(const TSearchThread&) = delete;
    TSearchThread& operator=(const TSearchThread&) = delete;

    // Runs job on the kept thread while the calling thread serves its Qt events, and returns once the job
    // has ended. A job asked for while one runs (from an event served meanwhile) runs on the calling
    // thread instead.
    void Run(const std::function<void()>& job);

private:
    void Loop();

    std::mutex FLock;
    std::condition_variable FChanged;
    const std::function<void()>* FJob = nullptr;
    std::function<void()> FDone; // called on the kept thread once FJob has run
    bool FBusy = false;
    bool FEnding = false;
    std::thread FThread;
};
