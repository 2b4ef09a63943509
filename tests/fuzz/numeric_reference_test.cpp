// Texts too long for a committed seed: digits far beyond what a double holds,
// with an exponent that brings the value back into range or out of it.
#include "tests/fuzz/checks.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

struct LongText {
    const char* name;
    std::string text;
};

void PrintTo(const LongText& t, std::ostream* os) {
    *os << t.name;
}

class LongNumericText : public testing::TestWithParam<LongText> {};

TEST_P(LongNumericText, AgreesWithTheReference) {
    EXPECT_EQ(fuzz::NumericFault(GetParam().text), "");
}

const std::string Zeros(200000, '0');

INSTANTIATE_TEST_SUITE_P(
    , LongNumericText,
    testing::Values(LongText{"ManyLeadingZerosThenHugeExponent", "0." + Zeros + "1e1000000"},
                    LongText{"ManyDigitsThenTinyExponent", "1" + Zeros + "e-1000000"},
                    LongText{"ManyDigitsThenBalancingExponent", "1" + Zeros + "e-199998"},
                    LongText{"ManyZerosThenBalancingExponent", "0." + Zeros + "5e200001"},
                    LongText{"ExponentBeyondAnyInteger", "1e99999999999999999999999"},
                    LongText{"NegativeExponentBeyondAnyInteger", "-7e-99999999999999999999999"}),
    [](const testing::TestParamInfo<LongText>& info) { return info.param.name; });

} // namespace
