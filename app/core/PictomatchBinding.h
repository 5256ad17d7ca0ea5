// The recognition library, loaded at run time by file name with all 24 exports bound by name. Only a
// complete binding counts: with any name missing nothing stays bound.
#pragma once

#include "common/PictomatchOwners.h"
#include "pictomatch/PictomatchDefs.h"
#include "platform/DynamicLibrary.h"

#include <string>

// One entry per export, typed as the library declares it; all null unless the binding is complete.
struct TPictomatchFunctions {
    decltype(&Pictomatch_CreateObject) CreateObject = nullptr;
    decltype(&Pictomatch_FreeObject) FreeObject = nullptr;
    decltype(&Pictomatch_Compare) Compare = nullptr;
    decltype(&Pictomatch_FreeResult) FreeResult = nullptr;
    decltype(&Pictomatch_CreateObjectFromBitmapHandle) CreateObjectFromBitmapHandle = nullptr;
    decltype(&Pictomatch_CreateObjectFromMemory) CreateObjectFromMemory = nullptr;
    decltype(&Pictomatch_OpenCLGetPlatform) OpenCLGetPlatform = nullptr;
    decltype(&Pictomatch_OpenCLGetPlatformDevice) OpenCLGetPlatformDevice = nullptr;
    decltype(&Pictomatch_OpenCLInit) OpenCLInit = nullptr;
    decltype(&Pictomatch_OpenCLFree) OpenCLFree = nullptr;
    decltype(&Pictomatch_OpenCLSetSearchIn) OpenCLSetSearchIn = nullptr;
    decltype(&Pictomatch_OpenCLSetSearchFor) OpenCLSetSearchFor = nullptr;
    decltype(&Pictomatch_OpenCLPerformSearch) OpenCLPerformSearch = nullptr;
    decltype(&Pictomatch_CreateSearchQueue) CreateSearchQueue = nullptr;
    decltype(&Pictomatch_FreeSearchQueue) FreeSearchQueue = nullptr;
    decltype(&Pictomatch_AddSearchWork) AddSearchWork = nullptr;
    decltype(&Pictomatch_FreeSearchQueueResult) FreeSearchQueueResult = nullptr;
    decltype(&Pictomatch_AbortSearchQueue) AbortSearchQueue = nullptr;
    decltype(&Pictomatch_CreateLoadQueue) CreateLoadQueue = nullptr;
    decltype(&Pictomatch_FreeLoadQueue) FreeLoadQueue = nullptr;
    decltype(&Pictomatch_AddLoadWork) AddLoadWork = nullptr;
    decltype(&Pictomatch_AddLoadWorkBitmapHandle) AddLoadWorkBitmapHandle = nullptr;
    decltype(&Pictomatch_FreeLoadQueueResult) FreeLoadQueueResult = nullptr;
    decltype(&Pictomatch_AbortLoadQueue) AbortLoadQueue = nullptr;
};

// The program makes one before its windows and hands it to whoever calls the library.
class TPictomatchBinding {
public:
    // By SONAME without a folder, so the run path (the program's own folder, then the library folder
    // beside bin/) comes first; the SONAME is the name every installed copy has, the unversioned link
    // only a development one.
    static constexpr const char* LibraryFileName = GW_PICTOMATCH_SONAME;

    TPictomatchBinding() = default;
    TPictomatchBinding(const TPictomatchBinding&) = delete;
    TPictomatchBinding& operator=(const TPictomatchBinding&) = delete;

    // Loads and binds every export in order; true only when all were found.
    bool Load(const std::string& fileName = LibraryFileName);
    // Releases the library when one is held; true when it was released.
    bool Unload();
    bool Loaded() const { return FLoaded; }
    // All entries non-null when Loaded().
    const TPictomatchFunctions& Functions() const { return FFunctions; }
    // The file the last Load asked for (empty before any), and why it failed (empty after success).
    const std::string& FileName() const { return FFileName; }
    const std::string& LastError() const { return FLastError; }
    // The file named in messages: the one the last Load asked for, else the bare name.
    std::string SoughtFileName() const { return FFileName.empty() ? LibraryFileName : FFileName; }

    // Empty records released through the library's free functions; only while Loaded().
    TPMObjectOwner NewObject() const { return TPMObjectOwner(FFunctions.FreeObject); }
    TPMResultOwner NewResult() const { return TPMResultOwner(FFunctions.FreeResult); }

private:
    TDynamicLibrary FLibrary;
    TPictomatchFunctions FFunctions;
    bool FLoaded = false;
    std::string FFileName;
    std::string FLastError;
};
