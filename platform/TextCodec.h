// The one text codec of every binary: UTF-8 <-> UTF-16. Malformed input never loses a character
// silently: each byte of a broken UTF-8 sequence, and each lone surrogate, becomes U+FFFD.
#pragma once

#include <optional>
#include <string>
#include <string_view>

constexpr char32_t ReplacementCharacter = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c);
// Decodes the code point at text[i] and moves i past it; nullopt (i unchanged) for an invalid,
// truncated, overlong or surrogate sequence.
std::optional<char32_t> DecodeUtf8At(std::string_view text, size_t& i);
bool IsValidUtf8(std::string_view text);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Linux file names are bytes, not necessarily UTF-8. Bytes that are not part of valid UTF-8 travel
// through UTF-16 as the lone surrogates U+DC80..U+DCFF, so any name comes back byte for byte.
std::u16string FileNameToUtf16(std::string_view name);
std::string Utf16ToFileName(std::u16string_view name);
