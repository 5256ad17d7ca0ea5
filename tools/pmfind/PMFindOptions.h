// pmfind's command line.
#pragma once

#include <string>
#include <vector>

#include "pictomatch/PictomatchDefs.h"

struct TPMFindOptions {
    std::string SearchIn;
    std::string SearchFor;
    TPMProcessParameters Parameters{};
    bool Json = false;
    bool Closest = false; // when nothing matches, say where the picture comes closest
    bool Help = false;
    bool Version = false;
};

// Throws std::invalid_argument with a message naming the bad argument.
TPMFindOptions ParsePMFindOptions(const std::vector<std::string>& arguments);
const char* PMFindUsage();
