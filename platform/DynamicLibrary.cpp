/*
 * Owns one handle from dlopen, move-only, and releases it on destruction. After each failed Open,
 * Close or Symbol it stores the loader's text in FLastError, and clears it after each success.
 * Open, move assignment and the destructor all go through Close, so a held library is released
 * before another takes its place.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace {

// dlerror returns the pending message and clears it; the fallback covers the case where the loader
// set none.
std::string TakeLoaderError(const char* fallback) {
    const char* text = dlerror();
    return text != nullptr ? std::string(text) : std::string(fallback);
}

} // namespace

TDynamicLibrary::~TDynamicLibrary() {
    Close();
}

TDynamicLibrary::TDynamicLibrary(TDynamicLibrary&& other) noexcept
    : FHandle(std::exchange(other.FHandle, nullptr)), FLastError(std::move(other.FLastError)) {}

TDynamicLibrary& TDynamicLibrary::operator=(TDynamicLibrary&& other) noexcept {
    if (this != &other) {
        // Releases the library this object holds before taking over the other's handle.
        Close();
        FHandle = std::exchange(other.FHandle, nullptr);
        FLastError = std::move(other.FLastError);
    }
    return *this;
}

bool TDynamicLibrary::Open(const std::string& fileName, bool keepMapped) {
    Close();
    if (fileName.empty()) {
        FLastError = "no library file name";
        return false;
    }
    // Clears any stale message, so the text read after a failure belongs to this call.
    dlerror();
    // With RTLD_NOW, unresolved symbols make the load fail here rather than at the first call.
    FHandle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL | (keepMapped ? RTLD_NODELETE : 0));
    if (FHandle == nullptr) {
        FLastError = TakeLoaderError("cannot load library");
        return false;
    }
    FLastError.clear();
    return true;
}

bool TDynamicLibrary::Close() {
    if (FHandle == nullptr)
        return false;
    dlerror();
    // A library that could not be released is still loaded: keep its handle.
    if (dlclose(FHandle) != 0) {
        FLastError = TakeLoaderError("cannot release library");
        return false;
    }
    FHandle = nullptr;
    FLastError.clear();
    return true;
}

void* TDynamicLibrary::Symbol(const char* name) const {
    if (FHandle == nullptr) {
        FLastError = "no library loaded";
        return nullptr;
    }
    if (name == nullptr) {
        FLastError = "no symbol name";
        return nullptr;
    }
    // Clears any earlier message before the lookup.
    dlerror();
    void* address = dlsym(FHandle, name);
    if (address == nullptr) {
        FLastError = TakeLoaderError("symbol not found");
        return nullptr;
    }
    FLastError.clear();
    return address;
}
