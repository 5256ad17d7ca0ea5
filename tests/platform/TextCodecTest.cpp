#include "platform/TextCodec.h"

#include <gtest/gtest.h>

TEST(TextCodecTest, ValidTextRoundTrips) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // a, e-acute, euro, an emoji
    const std::u16string units = Utf8ToUtf16(text);
    EXPECT_EQ(units, (std::u16string{u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
    EXPECT_EQ(Utf16ToUtf8(units), text);
}

TEST(TextCodecTest, MalformedInputBecomesReplacementCharactersWithoutLosingNeighbours) {
    struct TCase {
        std::string Utf8;
        std::u16string Expected;
    };
    const TCase cases[] = {
        {"\xFF"
         "b",
         u"\uFFFDb"},        // a stray byte does not swallow the next character
        {"\xC3", u"\uFFFD"}, // truncated at the end
        {"\xE2\x82"
         "x",
         u"\uFFFD\uFFFDx"},                                // truncated before an ASCII character
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Utf8ToUtf16(c.Utf8), c.Expected) << c.Utf8;
    // Lone surrogates in UTF-16 cannot be UTF-8.
    EXPECT_EQ(Utf16ToUtf8(std::u16string{u'x', 0xD800, u'y', 0xDC00}), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}

TEST(TextCodecTest, FileNamesSurviveUtf16ByteForByte) {
    const std::string names[] = {
        "plain.png",
        "caf\xC3\xA9.png",
        "latin1-caf\xE9.png",
        "\xFF\xFE\x80 broken \xC3",
        "\xED\xA0\x80surrogate-bytes",
    };
    for (const std::string& name : names) {
        const std::u16string units = FileNameToUtf16(name);
        EXPECT_EQ(Utf16ToFileName(units), name);
    }
    // Valid UTF-8 names travel as ordinary text.
    EXPECT_EQ(FileNameToUtf16("caf\xC3\xA9"), u"caf\u00E9");
}
