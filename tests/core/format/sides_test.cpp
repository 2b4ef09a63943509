/*
 * Checks how the sides in a roster become the texts of a side list and a hero list, and how a text
 * reads back as a side. WithSides makes rosters that hold little but sides, the parameterized
 * cases run them through both builders, and AsShown reduces hero entries to pairs that can be
 * compared in order. The last tests hand a built hero list to FilterOwnSide together with its
 * roster, since the two are read side by side.
 */
#include "core/format/sides.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// A roster whose records carry the given sides, HeroCount as given.
core::Roster WithSides(const std::vector<std::uint8_t>& sides, std::int32_t heroCount) {
    core::Roster roster;
    // Set apart from the number of records, so a case can pair one record with a count of 0.
    roster.HeroCount = heroCount;
    for (const std::uint8_t side : sides) {
        roster.Heroes.push_back(core::HeroRec{.Side = side});
    }
    return roster;
}

core::Roster WithSides(const std::vector<std::uint8_t>& sides) {
    return WithSides(sides, static_cast<std::int32_t>(sides.size()));
}

// An entry as the window shows it: its text and the roster index it carries.
using Shown = std::pair<std::string, std::int32_t>;

std::vector<Shown> AsShown(const std::vector<core::HeroEntry>& list) {
    std::vector<Shown> shown;
    for (const core::HeroEntry& entry : list) {
        shown.emplace_back(entry.Text(), entry.index);
    }
    return shown;
}

struct ListCase {
    const char* name;
    core::Roster roster;
    std::vector<std::string> sideList;
    std::vector<Shown> heroList;
};

class ListTest : public testing::TestWithParam<ListCase> {};

// Both lists depend on the leader's side, that of record 0. With sides 3, 1, 3, 2 the side list
// starts with 3 as own, then takes 1 and 2 as enemies in order of first appearance; the second 3
// adds nothing. The hero list marks each record by comparing its side with 3.
TEST_P(ListTest, BuildsSideAndHeroEntries) {
    EXPECT_THAT(core::BuildSideList(GetParam().roster), ElementsAreArray(GetParam().sideList));
    EXPECT_THAT(AsShown(core::BuildHeroList(GetParam().roster)),
                ElementsAreArray(GetParam().heroList));
}

TEST_P(ListTest, EverySideEntryReadsBackAsItsOwnSide) {
    const std::vector<std::string> sides = core::BuildSideList(GetParam().roster);
    for (const std::string& entry : sides) {
        const auto side = core::SideOfEntry(entry);
        ASSERT_TRUE(side.has_value()) << entry;
        // The side read back, put before the entry's own tail, must rebuild the entry. Reading one
        // digit of "12-我方" would give 1 and rebuild "1-我方", which fails.
        EXPECT_EQ(std::to_string(*side) + entry.substr(entry.find('-')), entry);
    }
}

// Sides 12, 1, 10 and 120 have decimal texts that begin alike, so a search for duplicates by
// prefix would drop some of them.
INSTANTIATE_TEST_SUITE_P(
    Rosters, ListTest,
    testing::Values(
        ListCase{"MixedSides",
                 WithSides({3, 1, 3, 2}),
                 {"3-我方", "1-敌方", "2-敌方"},
                 {{"我方将领0", 0}, {"敌方将领1", 1}, {"我方将领2", 2}, {"敌方将领3", 3}}},
        ListCase{"AllOnTheLeadersSide",
                 WithSides({5, 5, 5}),
                 {"5-我方"},
                 {{"我方将领0", 0}, {"我方将领1", 1}, {"我方将领2", 2}}},
        ListCase{"HeroCountZeroListsTheLeader", WithSides({7}, 0), {"7-我方"}, {{"我方将领0", 0}}},
        ListCase{"HeroCountOne", WithSides({0}, 1), {"0-我方"}, {{"我方将领0", 0}}},
        ListCase{"SidesAboveNineGetOneEntryEach",
                 WithSides({12, 1, 12, 120, 1, 255, 120}),
                 {"12-我方", "1-敌方", "120-敌方", "255-敌方"},
                 {{"我方将领0", 0},
                  {"敌方将领1", 1},
                  {"我方将领2", 2},
                  {"敌方将领3", 3},
                  {"敌方将领4", 4},
                  {"敌方将领5", 5},
                  {"敌方将领6", 6}}},
        ListCase{"EnemyLeaderSideTwelveDoesNotAbsorbSideOne",
                 WithSides({0, 12, 1, 10, 2}),
                 {"0-我方", "12-敌方", "1-敌方", "10-敌方", "2-敌方"},
                 {{"我方将领0", 0},
                  {"敌方将领1", 1},
                  {"敌方将领2", 2},
                  {"敌方将领3", 3},
                  {"敌方将领4", 4}}}),
    [](const testing::TestParamInfo<ListCase>& info) { return info.param.name; });

struct EntryCase {
    const char* name;
    const char* text;
    std::optional<std::uint8_t> side;
};

class SideOfEntryTest : public testing::TestWithParam<EntryCase> {};

TEST_P(SideOfEntryTest, ReadsTheWholeNumberInFront) {
    EXPECT_EQ(core::SideOfEntry(GetParam().text), GetParam().side);
}

// 256 is one more than a std::uint8_t holds and must give no side; wrapped, it would read as 0.
INSTANTIATE_TEST_SUITE_P(Entries, SideOfEntryTest,
                         testing::Values(EntryCase{"OwnSingleDigit", "3-我方", 3},
                                         EntryCase{"Zero", "0-敌方", 0},
                                         EntryCase{"TwoDigits", "12-敌方", 12},
                                         EntryCase{"ThreeDigits", "120-敌方", 120},
                                         EntryCase{"Highest", "255-敌方", 255},
                                         EntryCase{"TooLargeForASide", "256-敌方", std::nullopt},
                                         EntryCase{"NoNumber", "-敌方", std::nullopt},
                                         EntryCase{"Empty", "", std::nullopt}),
                         [](const testing::TestParamInfo<EntryCase>& info) {
                             return info.param.name;
                         });

// Side 4 belongs to records 0, 4 and 7. The entries keep those indices instead of being renumbered
// 0, 1, 2, so each still leads to its record.
TEST(FilterOwnSideTest, KeepsTheLeaderAndOwnSideWithTheirRosterIndices) {
    const core::Roster roster = WithSides({4, 1, 2, 3, 4, 9, 0, 4, 5});
    EXPECT_THAT(AsShown(core::FilterOwnSide(roster, core::BuildHeroList(roster))),
                ElementsAre(Shown{"我方将领0", 0}, Shown{"我方将领4", 4}, Shown{"我方将领7", 7}));
}

TEST(FilterOwnSideTest, FollowsAnEditedLeaderSide) {
    core::Roster roster = WithSides({4, 1, 4, 1});
    const std::vector<core::HeroEntry> full = core::BuildHeroList(roster);
    // The list was built while the leader had side 4. Filtering goes by the roster's present
    // sides, so 1 and 3 stay and 2 goes, yet the kept entries carry their earlier texts, still
    // marked as enemies.
    roster.Heroes[0].Side = 1;
    EXPECT_EQ(core::OwnSide(roster), 1);
    EXPECT_THAT(AsShown(core::FilterOwnSide(roster, full)),
                ElementsAre(Shown{"我方将领0", 0}, Shown{"敌方将领1", 1}, Shown{"敌方将领3", 3}));
}

TEST(FilterOwnSideTest, LeaderAloneStays) {
    const core::Roster roster = WithSides({6}, 0);
    EXPECT_THAT(AsShown(core::FilterOwnSide(roster, core::BuildHeroList(roster))),
                ElementsAre(Shown{"我方将领0", 0}));
}

} // namespace
