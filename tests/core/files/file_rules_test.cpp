// The file layer's rules that are the same on every system, on the facts each
// system tells.
#include "core/files/file_rules.h"

#include <ctime>
#include <gtest/gtest.h>

namespace {

namespace rules = core::file_rules;

struct WritersCase {
    const char* name;
    rules::Writers writers;
    bool refused;
};

class NobodyMayWriteTest : public testing::TestWithParam<WritersCase> {};

TEST_P(NobodyMayWriteTest, RefusesOnlyAFileNobodyMayWrite) {
    const WritersCase& c = GetParam();
    EXPECT_EQ(rules::NobodyMayWrite(c.writers), c.refused);
}

INSTANTIATE_TEST_SUITE_P(
    Files, NobodyMayWriteTest,
    testing::Values(
        // Windows: the read-only attribute alone tells.
        WritersCase{"PlainWindowsFile", {false, std::nullopt}, false},
        WritersCase{"ReadOnlyAttribute", {true, std::nullopt}, true},
        // Linux: any write bit of the owner, group or others lets it be written.
        WritersCase{"OwnerMayWrite", {false, 0200u}, false},
        WritersCase{"OnlyTheGroupMayWrite", {false, 0020u}, false},
        WritersCase{"OnlyOthersMayWrite", {false, 0002u}, false},
        WritersCase{"EveryoneMayWrite", {false, rules::AnyWriteBit}, false},
        WritersCase{"NoWriteBit", {false, 0u}, true},
        // Read and execute bits let nobody write it.
        WritersCase{"ReadAndExecuteOnly", {false, 0555u & rules::AnyWriteBit}, true}),
    [](const testing::TestParamInfo<WritersCase>& info) { return info.param.name; });

struct AgeCase {
    const char* name;
    // How long before now the leftover was last written (negative: after).
    std::time_t age;
    bool removed;
};

class LeftoverAgeTest : public testing::TestWithParam<AgeCase> {};

TEST_P(LeftoverAgeTest, RemovesOnlyWhatNoRunningSaveCanStillWrite) {
    const AgeCase& c = GetParam();
    const std::time_t now = 1'700'000'000;
    EXPECT_EQ(rules::OldEnoughToRemove(now - c.age, now), c.removed);
}

INSTANTIATE_TEST_SUITE_P(
    Ages, LeftoverAgeTest,
    testing::Values(AgeCase{"JustWritten", 0, false},
                    AgeCase{"ASecondTooYoung", rules::UnlockedLeftoverAge - 1, false},
                    AgeCase{"JustOldEnough", rules::UnlockedLeftoverAge, true},
                    AgeCase{"LongAgo", 30 * 24 * 60 * 60, true},
                    // A clock set back: written "later" than now.
                    AgeCase{"WrittenLaterThanNow", -rules::UnlockedLeftoverAge, false}),
    [](const testing::TestParamInfo<AgeCase>& info) { return info.param.name; });

// Ten minutes: longer than any save takes.
TEST(LeftoverAgeTest, IsTenMinutes) {
    EXPECT_EQ(rules::UnlockedLeftoverAge, 10 * 60);
}

} // namespace
