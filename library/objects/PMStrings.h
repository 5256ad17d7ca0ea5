// Strings at the library boundary: zero-terminated UTF-16 on the library's heap. Conversions are
// platform/TextCodec's.
#pragma once

#include "platform/TextCodec.h"

#include <cstddef>

size_t Utf16Length(const char16_t* text);

// A zero-terminated copy on the library's heap (released with ReleaseString).
char16_t* DuplicateString(const char16_t* text);
void ReleaseString(char16_t* text);
