/*
 * Converts between UTF-8 and UTF-16 in two flavours built on one decoder. Text conversion turns
 * each invalid UTF-8 byte and each lone surrogate into U+FFFD. The file-name pair maps each
 * invalid byte b to the lone surrogate 0xDC00 + b and back, so any byte name survives a round
 * trip. DecodeUtf8At is the single validity rule used by IsValidUtf8 and both decoders, and
 * ForEachCodePoint pairs surrogates for both encoders.
 */
#include "platform/TextCodec.h"

namespace {

// Invalid bytes are always 0x80 or above, since every byte below decodes as ASCII, so escapes only
// ever use 0xDC80..0xDCFF.
constexpr char16_t EscapeBase = 0xDC00;

bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        // Example: U+1F600 minus 0x10000 is 0xF600; its top ten bits 0x3D give 0xD83D and its low
        // ten bits 0x200 give 0xDE00.
        out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

// Walks UTF-16 text by code point; lone surrogates come out as themselves.
template <typename TVisit> void ForEachCodePoint(std::u16string_view text, TVisit&& visit) {
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate without a following low one, or a low one on its own, is passed to
        // visit unpaired; the encoders decide what it becomes.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        visit(c);
    }
}

// UTF-8 to UTF-16; each byte that is not part of a valid sequence becomes invalid(byte).
template <typename TInvalid> std::u16string DecodeToUtf16(std::string_view text, TInvalid&& invalid) {
    std::u16string out;
    // An upper bound: each input byte yields at most one UTF-16 unit, and only four-byte sequences
    // yield two.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (const std::optional<char32_t> c = DecodeUtf8At(text, i)) {
            AppendUtf16(out, *c);
        } else {
            // An invalid byte consumes just itself and decoding resumes at the next byte. So E2 82
            // 41 gives two replacements and then 'A'.
            out.push_back(invalid(static_cast<unsigned char>(text[i])));
            ++i;
        }
    }
    return out;
}

} // namespace

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // Example: U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::optional<char32_t> DecodeUtf8At(std::string_view text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    // Precondition: i < text.size(); every caller loops only while that holds.
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    size_t length;
    char32_t c;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the text is invalid, and only its lead byte is reported.
    if (i + length > text.size())
        return std::nullopt;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below the minimum 0x80), values past U+10FFFF
    // and encoded surrogates, so decoded text can never collide with the file-name escapes.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    i += length;
    return c;
}

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (!DecodeUtf8At(text, i))
            return false;
    }
    return true;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    return DecodeToUtf16(text, [](unsigned char) { return static_cast<char16_t>(ReplacementCharacter); });
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    ForEachCodePoint(
        text, [&](char32_t c) { AppendUtf8(out, c >= 0xD800 && c <= 0xDFFF ? ReplacementCharacter : c); });
    return out;
}

std::u16string FileNameToUtf16(std::string_view name) {
    return DecodeToUtf16(name, [](unsigned char byte) { return static_cast<char16_t>(EscapeBase + byte); });
}

std::string Utf16ToFileName(std::u16string_view name) {
    std::string out;
    out.reserve(name.size());
    ForEachCodePoint(name, [&](char32_t c) {
        // Only the escape range 0xDC80..0xDCFF turns back into a raw byte. Every other lone
        // surrogate becomes U+FFFD, including 0xDC00..0xDC7F, which FileNameToUtf16 never
        // produces.
        if (c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF)
            out.push_back(static_cast<char>(c - EscapeBase));
        else
            AppendUtf8(out, c >= 0xD800 && c <= 0xDFFF ? ReplacementCharacter : c);
    });
    return out;
}
