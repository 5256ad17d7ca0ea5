#include "app/core/StrEncoder.h"

#include <gtest/gtest.h>
#include <iterator>

namespace {

using namespace std::literals;

TEST(StrEncoder, EncodesLowBytesAsDigitPairs) {
    EXPECT_EQ(EncodeString(u""), u"");
    EXPECT_EQ(EncodeString(u"abc"), u"P2Q2R2");
    EXPECT_EQ(EncodeString(u"\u00FF\u0000"sv), u"3700");
    // Only the low 8 bits of a character are kept.
    EXPECT_EQ(EncodeString(u"\u0161"), u"P2");
    // Every byte value survives the round trip.
    std::u16string all;
    for (char16_t c = 0; c < 256; ++c)
        all.push_back(c);
    EXPECT_EQ(EncodeString(all).size(), 512u);
    EXPECT_EQ(DecodeString(EncodeString(all)), all);
}

TEST(StrEncoder, DecodesPairsAndSkipsInvalidOnes) {
    const struct {
        std::u16string_view Input;
        std::u16string_view Expected;
    } cases[] = {
        {u"", u""},
        {u"P2Q2R2", u"abc"},
        {u"p2q2r2", u""},             // lower case letters are not digits
        {u"P2Q", u"a"},               // a last unpaired character is ignored
        {u"P2!!R2", u"ac"},           // only the pair with a foreign character is lost
        {u"P!2Q2R", u"\u03AA\u03CE"}, // pairs stay in place: "P!" is lost, "2Q" and "2R" decode
        {u"ZZ", u"\u050F"},           // 35 * 36 + 35 = 1295, above one byte
        {u"00", u"\u0000"sv},
        {u"\u00C4\u00C4P2", u"a"}, // non-ASCII characters are not digits
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(DecodeString(cases[i].Input), cases[i].Expected) << "case " << i;
}

} // namespace
