// FreeImage is bound for as long as the library is loaded.
#include "common/FreeImageLoader.h"
#include "library/parallel/ThreadProcess.h"

namespace {
struct TLibraryLifetime {
    TLibraryLifetime() { LoadFreeImage(); }
    ~TLibraryLifetime() {
        WaitForSearchHelpers();
        UnloadFreeImage();
    }
    TLibraryLifetime(const TLibraryLifetime&) = delete;
    TLibraryLifetime& operator=(const TLibraryLifetime&) = delete;
};
const TLibraryLifetime Lifetime;
} // namespace
