// Which backups of a save stay and in what order the player sees them, on
// stamps alone: the newest, the first of each recent day, the one just taken,
// and backups stamped later than the present counted as the oldest.
#include "core/backups/retention.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

using core::retention::KeptDays;
using core::retention::KeptNewest;
using core::retention::LocalTime;
using core::retention::Stamp;

constexpr LocalTime Now{2026, 12, 25, 20, 0, 0};

// A stamp `daysBack` days before Now's day (negative: after it), at hh:mm.
Stamp DaysBack(int daysBack, int hour = 12, int minute = 0) {
    // Days of December 2026 and November before it; enough for these cases.
    int day = 25 - daysBack;
    int month = 12;
    int year = 2026;
    if (day < 1) {
        day += 30;
        month = 11;
    }
    if (day < 1) {
        day += 31;
        month = 10;
    }
    if (day > 31) {
        day -= 31;
        month = 1;
        year = 2027;
    }
    return {{year, month, day, hour, minute, 0}, 1};
}

// `count` backups of one day, a minute apart from hh:00, the oldest first.
std::vector<Stamp> OneDay(int daysBack, int count, int hour = 8) {
    std::vector<Stamp> stamps;
    for (int i = 0; i < count; ++i) {
        stamps.push_back(DaysBack(daysBack, hour + i / 60, i % 60));
    }
    return stamps;
}

std::vector<Stamp> operator+(std::vector<Stamp> a, const std::vector<Stamp>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The marks for `stamps`: kept where `keep` says, by position.
std::vector<bool> Marks(std::size_t count, const std::vector<std::size_t>& keep) {
    std::vector<bool> marks(count, false);
    for (std::size_t i : keep) {
        marks.at(i) = true;
    }
    return marks;
}

std::vector<std::size_t> Range(std::size_t from, std::size_t to) {
    std::vector<std::size_t> all;
    for (std::size_t i = from; i < to; ++i) {
        all.push_back(i);
    }
    return all;
}

std::vector<std::size_t> operator+(std::vector<std::size_t> a, const std::vector<std::size_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct KeptCase {
    const char* name;
    std::vector<Stamp> stamps;
    std::optional<std::size_t> justTaken;
    std::vector<std::size_t> kept;
};

class RetentionTest : public testing::TestWithParam<KeptCase> {};

TEST_P(RetentionTest, KeepsTheNewestTheDaysFirstsAndTheOneJustTaken) {
    const KeptCase& c = GetParam();
    EXPECT_EQ(core::retention::Kept(c.stamps, Now, c.justTaken), Marks(c.stamps.size(), c.kept));
}

// The stamps 30 saves under a clock an hour fast left, then the one taken now.
std::vector<Stamp> AheadThenNow() {
    return OneDay(0, KeptNewest, 21) + std::vector<Stamp>{{Now, 1}};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RetentionTest,
    testing::Values(
        KeptCase{"AsManyAsKeptAllStay", OneDay(3, KeptNewest), std::nullopt, Range(0, KeptNewest)},
        // A long session of one day: past the newest, the day's first stays,
        // the save as it was before the session.
        KeptCase{"LongSessionKeepsTheDaysFirst", OneDay(0, KeptNewest + 3), std::nullopt,
                 std::vector<std::size_t>{0} + Range(3, KeptNewest + 3)},
        // Two a day for 40 days: the newest 30 are the last 15 days, and the
        // first of each older day within 30 days stays too.
        KeptCase{"FirstOfEachOfTheLastThirtyDays",
                 [] {
                     std::vector<Stamp> all;
                     for (int back = 39; back >= 0; --back) {
                         all.push_back(DaysBack(back, 9));
                         all.push_back(DaysBack(back, 18));
                     }
                     return all;
                 }(),
                 std::nullopt,
                 [] {
                     // Day `back` stands at 2 * (39 - back).
                     std::vector<std::size_t> kept = Range(50, 80);
                     for (int back = KeptDays - 1; back >= 15; --back) {
                         kept.push_back(static_cast<std::size_t>(2 * (39 - back)));
                     }
                     return kept;
                 }()},
        // The clock went back: the backup just taken is the newest, and the
        // oldest of those stamped ahead goes.
        KeptCase{"StampedAheadCountAsOlder", AheadThenNow(), KeptNewest, Range(1, KeptNewest + 1)},
        KeptCase{"StampedAheadIsNoFirstOfTheDay", OneDay(-1, KeptNewest + 1), std::nullopt,
                 Range(1, KeptNewest + 1)},
        // Even where the rest would push it out, the one just taken stays.
        KeptCase{"JustTakenStays", OneDay(40, 1) + OneDay(1, KeptNewest + 1), 0,
                 std::vector<std::size_t>{0, 1} + Range(2, KeptNewest + 2)}),
    [](const testing::TestParamInfo<KeptCase>& info) { return info.param.name; });

struct OrderCase {
    const char* name;
    Stamp newer;
    Stamp older;
};

class RetentionOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(RetentionOrderTest, NewerAsThePlayerSeesIt) {
    const OrderCase& c = GetParam();
    EXPECT_TRUE(core::retention::Newer(c.newer, c.older, Now));
    EXPECT_FALSE(core::retention::Newer(c.older, c.newer, Now));
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, RetentionOrderTest,
    testing::Values(OrderCase{"LaterStamp", DaysBack(0, 9), DaysBack(1, 9)},
                    OrderCase{"LaterInTheSameSecond", {Now, 2}, {Now, 1}},
                    OrderCase{"TheMomentItselfBeforeAnyAhead", {Now, 1}, DaysBack(0, 21)},
                    OrderCase{"PastBeforeAhead", DaysBack(30, 9), DaysBack(-1, 9)},
                    OrderCase{"AmongAheadByStamp", DaysBack(-2, 9), DaysBack(-1, 9)}),
    [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

} // namespace
