// Conversions between the library boundary's UTF-16 and the file system's UTF-8.
#pragma once

#include <string>
#include <string_view>

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
size_t Utf16Length(const char16_t* text);

// A zero-terminated copy on the library's heap (released with ReleaseString).
char16_t* DuplicateString(const char16_t* text);
void ReleaseString(char16_t* text);
