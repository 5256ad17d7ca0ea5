/*
 * Binds the recognition library's exports one by one by name into a function table and remembers
 * the first name that could not be found. Load succeeds only when every name resolved. Otherwise
 * it empties the table and closes the library, so no partial binding remains. Load starts by
 * releasing any library already held and resetting its own state. Unload closes a held library and
 * clears the table and the loaded flag.
 */
#include "app/core/PictomatchBinding.h"

namespace {

// The slot of one export and its name, in binding order.
template <typename TFunction>
bool Bind(const TDynamicLibrary& library, const char* name, TFunction& entry, std::string& missing) {
    // A symbol's address converts to a function pointer on every platform we build for.
    entry = reinterpret_cast<TFunction>(library.Symbol(name));
    // Only the first missing name is kept, since Load's error text names just one; later failures
    // cannot overwrite it.
    if (entry == nullptr && missing.empty())
        missing = name;
    return entry != nullptr;
}

} // namespace

bool TPictomatchBinding::Load(const std::string& fileName) {
    Unload();
    // Cleared again here because Unload returns early without touching the table when no library
    // is held or when closing fails.
    FFunctions = {};
    FLoaded = false;
    FFileName = fileName;
    FLastError.clear();
    // FFileName is already set, so after an open failure SoughtFileName still names the file that
    // was asked for, and the error text is the library loader's own.
    if (!FLibrary.Open(fileName)) {
        FLastError = FLibrary.LastError();
        return false;
    }
    std::string missing;
    TPictomatchFunctions& f = FFunctions;
    // Every export is tried even after one is missing; the order only decides which missing name
    // gets reported, the earliest in this list.
    Bind(FLibrary, "Pictomatch_CreateObject", f.CreateObject, missing);
    Bind(FLibrary, "Pictomatch_FreeObject", f.FreeObject, missing);
    Bind(FLibrary, "Pictomatch_Compare", f.Compare, missing);
    Bind(FLibrary, "Pictomatch_FreeResult", f.FreeResult, missing);
    Bind(FLibrary, "Pictomatch_CreateObjectFromBitmapHandle", f.CreateObjectFromBitmapHandle, missing);
    Bind(FLibrary, "Pictomatch_CreateObjectFromMemory", f.CreateObjectFromMemory, missing);
    Bind(FLibrary, "Pictomatch_OpenCLGetPlatform", f.OpenCLGetPlatform, missing);
    Bind(FLibrary, "Pictomatch_OpenCLGetPlatformDevice", f.OpenCLGetPlatformDevice, missing);
    Bind(FLibrary, "Pictomatch_OpenCLInit", f.OpenCLInit, missing);
    Bind(FLibrary, "Pictomatch_OpenCLFree", f.OpenCLFree, missing);
    Bind(FLibrary, "Pictomatch_OpenCLSetSearchIn", f.OpenCLSetSearchIn, missing);
    Bind(FLibrary, "Pictomatch_OpenCLSetSearchFor", f.OpenCLSetSearchFor, missing);
    Bind(FLibrary, "Pictomatch_OpenCLPerformSearch", f.OpenCLPerformSearch, missing);
    Bind(FLibrary, "Pictomatch_CreateSearchQueue", f.CreateSearchQueue, missing);
    Bind(FLibrary, "Pictomatch_FreeSearchQueue", f.FreeSearchQueue, missing);
    Bind(FLibrary, "Pictomatch_AddSearchWork", f.AddSearchWork, missing);
    Bind(FLibrary, "Pictomatch_FreeSearchQueueResult", f.FreeSearchQueueResult, missing);
    Bind(FLibrary, "Pictomatch_AbortSearchQueue", f.AbortSearchQueue, missing);
    Bind(FLibrary, "Pictomatch_CreateLoadQueue", f.CreateLoadQueue, missing);
    Bind(FLibrary, "Pictomatch_FreeLoadQueue", f.FreeLoadQueue, missing);
    Bind(FLibrary, "Pictomatch_AddLoadWork", f.AddLoadWork, missing);
    Bind(FLibrary, "Pictomatch_AddLoadWorkBitmapHandle", f.AddLoadWorkBitmapHandle, missing);
    Bind(FLibrary, "Pictomatch_FreeLoadQueueResult", f.FreeLoadQueueResult, missing);
    Bind(FLibrary, "Pictomatch_AbortLoadQueue", f.AbortLoadQueue, missing);
    // Any missing export discards the whole binding: the table is nulled before closing, so no
    // pointer into the released library survives, and FLoaded stays false.
    if (!missing.empty()) {
        FFunctions = {};
        FLibrary.Close();
        FLastError = "missing function " + missing;
        return false;
    }
    FLoaded = true;
    return true;
}

// False when nothing was held or the library would not close; in that case the table and FLoaded
// are left as they were.
bool TPictomatchBinding::Unload() {
    if (!FLibrary.Loaded())
        return false;
    if (!FLibrary.Close())
        return false;
    FFunctions = {};
    FLoaded = false;
    return true;
}
