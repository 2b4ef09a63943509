/*
 * Checks how the length of a save in bytes turns into a number of 26-byte records after a base of
 * 6740 bytes, using one table of lengths around the boundaries.
 */
#include "record.h"
#include "roster.h"
#include "save_fixture.h"

#include <gtest/gtest.h>

namespace {

struct CountCase {
    const char* name;
    std::int64_t length;
    std::int32_t count;
};

class RecordCountTest : public testing::TestWithParam<CountCase> {};

TEST_P(RecordCountTest, CountsWholeRecordsFromTheBase) {
    EXPECT_EQ(core::RecordCount(GetParam().length), GetParam().count);
}

// The quotient is cut toward zero: 6715 - 6740 = -25 gives 0, while -26 gives -1. Length 6999
// leaves 259 bytes, one short of ten records, so 9.
INSTANTIATE_TEST_SUITE_P(
    BoundaryLengths, RecordCountTest,
    testing::Values(CountCase{"BaseMinus26IsNegative", 6714, -1},
                    CountCase{"BaseMinus25TruncatesToZero", 6715, 0},
                    CountCase{"BaseMinus1TruncatesToZero", 6739, 0},
                    CountCase{"BaseIsZero", 6740, 0}, CountCase{"BasePlus25IsZero", 6765, 0},
                    CountCase{"BasePlus26IsOne", 6766, 1}, CountCase{"BasePlus51IsOne", 6791, 1},
                    CountCase{"BasePlus52IsTwo", 6792, 2},
                    CountCase{"LastRecordEndingAtLastByteIsNotCounted", 6739 + 26 * 10, 9},
                    CountCase{"EmptyFileIsNegative", 0, -259}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

} // namespace
