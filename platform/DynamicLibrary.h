// A shared library loaded at run time and released when its owner goes away.
#pragma once

#include <string>

class TDynamicLibrary {
public:
    TDynamicLibrary() = default;
    ~TDynamicLibrary();
    TDynamicLibrary(const TDynamicLibrary&) = delete;
    TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;
    TDynamicLibrary(TDynamicLibrary&& other) noexcept;
    TDynamicLibrary& operator=(TDynamicLibrary&& other) noexcept;

    // Loads with immediate binding and local symbols; a library already held is released first.
    // keepMapped: the library stays in memory when released, for runtimes whose state outlives their
    // users (their allocations then stay reachable instead of belonging to code that is gone).
    bool Open(const std::string& fileName, bool keepMapped = false);
    // True when a held library was released.
    bool Close();
    bool Loaded() const { return FHandle != nullptr; }
    // Null when the name is missing or nothing is loaded.
    void* Symbol(const char* name) const;
    // The loader's text for the last failed Open, Close or Symbol; empty after success.
    std::string LastError() const { return FLastError; }

private:
    void* FHandle = nullptr;
    mutable std::string FLastError;
};
