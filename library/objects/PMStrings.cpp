/*
 * Counts, copies and frees zero-terminated UTF-16 strings on the malloc heap; text must not be
 * null.
 */
#include "library/objects/PMStrings.h"

#include <cstdlib>
#include <cstring>
#include <new>

size_t Utf16Length(const char16_t* text) {
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

char16_t* DuplicateString(const char16_t* text) {
    const size_t length = Utf16Length(text);
    // Length plus one unit keeps the terminator: "ab" takes 6 bytes.
    auto* copy = static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t)));
    if (copy == nullptr)
        throw std::bad_alloc();
    std::memcpy(copy, text, (length + 1) * sizeof(char16_t));
    return copy;
}

void ReleaseString(char16_t* text) {
    std::free(text);
}
