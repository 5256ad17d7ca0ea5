/*
 * Turns each UTF-16 character into two base-36 digits and back. Only the low 8 bits are kept, so
 * characters above 0xFF do not survive a round trip.
 */
#include "app/core/StrEncoder.h"

namespace {

constexpr char16_t Digits[] = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int DigitCount = 36;

// Case-sensitive: lower-case letters are not digits.
int DigitIndex(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    return -1;
}

} // namespace

std::u16string EncodeString(std::u16string_view text) {
    std::u16string result;
    result.reserve(text.size() * 2);
    for (char16_t c : text) {
        // Example: 'A' is 65, and 65 % 36 = 29 gives 'T', 65 / 36 = 1 gives '1', so "T1". The
        // second digit is at most 7.
        const int b = c & 0xFF;
        result.push_back(Digits[b % DigitCount]);
        result.push_back(Digits[b / DigitCount]);
    }
    return result;
}

std::u16string DecodeString(std::u16string_view text) {
    std::u16string result;
    result.reserve(text.size() / 2);
    // i + 1 < size keeps both reads in range and drops a trailing odd character.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int lo = DigitIndex(text[i]);
        const int hi = DigitIndex(text[i + 1]);
        if (lo >= 0 && hi >= 0)
            result.push_back(static_cast<char16_t>(hi * DigitCount + lo));
    }
    return result;
}
