/*
 * Converts between UTF-16 and UTF-8 one code point at a time, putting U+FFFD in place of anything
 * malformed instead of failing, and copies zero-terminated UTF-16 strings onto the malloc heap and
 * releases them from it.
 */
#include "library/PMStrings.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
constexpr char32_t ReplacementCharacter = 0xFFFD;

// The byte count follows the code point's size: U+00E9 gives 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
} // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate joins only an immediately following low one: D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = ReplacementCharacter;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Lead bits 0, 110, 1110 and 11110 give 0 to 3 continuation bytes; anything else, such as
        // a stray continuation byte, gives -1.
        int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // All continuation bytes must lie inside the text, so a sequence cut off at the end is
        // invalid.
        bool valid = extra >= 0 && i + static_cast<size_t>(extra) < text.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto n = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            valid = (n & 0xC0) == 0x80;
            c = (c << 6) | (n & 0x3F);
        }
        if (!valid || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += static_cast<char16_t>(ReplacementCharacter);
            // After a bad sequence only one byte is skipped, so decoding resumes at the very next
            // byte.
            ++i;
            continue;
        }
        i += static_cast<size_t>(extra) + 1;
        // Code points above U+FFFF are split into a surrogate pair.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

size_t Utf16Length(const char16_t* text) {
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

char16_t* DuplicateString(const char16_t* text) {
    const size_t length = Utf16Length(text);
    // One more unit is copied so the terminator comes along; text must be non-null, as Utf16Length
    // reads it directly.
    auto* copy = static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t)));
    if (copy == nullptr)
        throw std::bad_alloc();
    std::memcpy(copy, text, (length + 1) * sizeof(char16_t));
    return copy;
}

void ReleaseString(char16_t* text) {
    std::free(text);
}
