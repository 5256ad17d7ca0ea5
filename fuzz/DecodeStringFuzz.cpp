// The digit-pair decoder over arbitrary UTF-16 text, and the encoder's round trip.
#include "app/core/StrEncoder.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    // Bytes are paired little-endian into UTF-16 units, and an odd last byte is dropped.
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

    const std::u16string decoded = DecodeString(text);
    // At most one decoded unit comes from each two input units.
    GW_FUZZ_CHECK(decoded.size() <= text.size() / 2);
    for (char16_t c : decoded)
        GW_FUZZ_CHECK(c <= 1295);

    const std::u16string encoded = EncodeString(text);
    // Each unit encodes to two characters from 0-9 and A-Z.
    GW_FUZZ_CHECK(encoded.size() == 2 * text.size());
    for (char16_t c : encoded)
        GW_FUZZ_CHECK((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z'));
    const std::u16string back = DecodeString(encoded);
    GW_FUZZ_CHECK(back.size() == text.size());
    // Only the low byte of each unit survives the round trip.
    for (size_t i = 0; i < text.size(); ++i)
        GW_FUZZ_CHECK(back[i] == (text[i] & 0xFF));
    return 0;
}
