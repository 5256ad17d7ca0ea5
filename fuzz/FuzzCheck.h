// A property a fuzz input broke: reported and aborted, so libFuzzer keeps the input and the replay fails.
#pragma once

#include <cstdio>
#include <cstdlib>

#define GW_FUZZ_CHECK(condition)                                                                             \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);               \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)
