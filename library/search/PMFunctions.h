// The top-level compare behind Pictomatch_Compare: on the calling thread or split among helper threads.
#pragma once

#include <cstdint>

#include "pictomatch/PictomatchDefs.h"

// The whole search of one call; result must be empty on entry.
int32_t CompareObjects(const TPMObject& searchIn, const TPMObject& searchFor,
                       const TPMProcessParameters& parameters, TPMResult& result, void* user);
