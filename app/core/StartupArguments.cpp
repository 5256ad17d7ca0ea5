#include "app/core/StartupArguments.h"

#include <cstring>

bool IsStartMinimized(int argc, const char* const* argv) {
    return argc > 1 && argv[1] != nullptr && std::strcmp(argv[1], "-startminimized") == 0;
}
