// Names between UTF-8 bytes and UTF-16 units, the same on every system.
#include "core/files/name_codec.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using core::name_codec::BytesOfUtf16;
using core::name_codec::Utf16OfBytes;

struct CodecCase {
    const char* name;
    std::string bytes;
    std::u16string units;
};

class NameCodecTest : public testing::TestWithParam<CodecCase> {};

// Each name's bytes give its units, and its units its very bytes again.
TEST_P(NameCodecTest, TurnsBytesToUnitsAndBack) {
    const CodecCase& c = GetParam();
    EXPECT_EQ(Utf16OfBytes(c.bytes), c.units);
    EXPECT_EQ(BytesOfUtf16(c.units), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameCodecTest,
    testing::Values(CodecCase{"Empty", "", u""}, CodecCase{"Ascii", "SAVE01.E2S", u"SAVE01.E2S"},
                    CodecCase{"TwoBytes", "\xC3\xA9", u"\u00E9"},
                    CodecCase{"Chinese", "\xE9\x9C\x81\xE5\xB7\x9D.E2S", u"霁川.E2S"},
                    CodecCase{"BeyondTheBasicPlane", "SAVE\xF0\x9F\x98\x80", u"SAVE\U0001F600"},
                    CodecCase{"LastCodePoint", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
                    // Bytes of no well-formed sequence stand as U+DC00 + the byte.
                    CodecCase{"StrayByte", "SAVE\xFF.E2S", u"SAVE\xDCFF.E2S"},
                    CodecCase{"LoneContinuation", "\x80", u"\xDC80"},
                    CodecCase{"CutSequence", "\xE5\x9B", u"\xDCE5\xDC9B"},
                    CodecCase{"Overlong", "\xC0\xAF", u"\xDCC0\xDCAF"},
                    CodecCase{"OverlongThreeBytes", "\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},
                    CodecCase{"EncodedSurrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
                    CodecCase{"PastTheLastCodePoint", "\xF4\x90\x80\x80",
                              u"\xDCF4\xDC90\xDC80\xDC80"},
                    CodecCase{"StrayByteThenCharacter", "\xFF\xE5\x9B\xBD", u"\xDCFF国"}),
    [](const testing::TestParamInfo<CodecCase>& info) { return info.param.name; });

struct UnitsCase {
    const char* name;
    std::u16string units;
    std::string bytes;
};

class UnitsOnlyTest : public testing::TestWithParam<UnitsCase> {};

// Units no bytes give (a surrogate standing alone that escapes no byte)
// still give bytes: the replacement character stands for the surrogate.
TEST_P(UnitsOnlyTest, GiveTheReplacementCharacter) {
    const UnitsCase& c = GetParam();
    EXPECT_EQ(BytesOfUtf16(c.units), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Units, UnitsOnlyTest,
    testing::Values(UnitsCase{"LoneHighSurrogate",
                              u"A\xD800"
                              u"B",
                              "A\xEF\xBF\xBD"
                              "B"},
                    UnitsCase{"HighSurrogateAtTheEnd", u"A\xD83D", "A\xEF\xBF\xBD"},
                    // Below U+DC80 a low surrogate escapes no byte.
                    UnitsCase{"LowSurrogateOfNoByte", u"\xDC7F", "\xEF\xBF\xBD"},
                    UnitsCase{"EscapeOfAnAsciiByte", u"\xDC41", "\xEF\xBF\xBD"}),
    [](const testing::TestParamInfo<UnitsCase>& info) { return info.param.name; });

} // namespace
