// What a restore of a backup would change in the save as it is now: the
// fixture's generals, changed field by field in the backup, in the game's
// data around them, or in their number.
#include "core/format/restore_diff.h"
#include "tests/support/save_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <vector>

namespace core {
void PrintTo(const SaveComparison& c, std::ostream* out) {
    *out << "{count " << c.countNow << " -> " << c.countThen << ", " << c.heroesDiffering
         << " generals, other data " << (c.otherDataDiffers ? "differs" : "same") << "}";
}
void PrintTo(const FieldChange& c, std::ostream* out) {
    *out << "{" << c.hero.Text() << " field " << static_cast<int>(c.field) << " slot " << c.slot
         << ": " << c.now << " -> " << c.then << "}";
}
} // namespace core

namespace {

using core::FieldId;
using core::HeroRec;

// The generals of the save now, and the game's data behind them.
constexpr std::int32_t Generals = 6;
constexpr std::size_t GameTail = 13;

// One field of one general set to a value in the backup.
struct Change {
    std::int32_t hero;
    FieldId field;
    std::int32_t value;
    std::size_t slot = 0;
};

// A change the comparison reports: the general as the save now lists him,
// the field and the backup's value; the value now is the fixture's.
struct Expected {
    std::int32_t hero;
    bool own;
    FieldId field;
    std::int32_t then;
    std::size_t slot = 0;
};

struct DiffCase {
    const char* name;
    std::vector<Change> now;                      // over the fixture's generals, the save now
    std::vector<Change> backup;                   // over the save now, the backup
    std::int32_t backupGenerals;                  // generals the backup holds
    std::size_t backupTail;                       // the game's data behind them
    std::optional<std::size_t> headerByteChanged; // of the backup's header
    core::SaveComparison comparison;
    std::vector<Expected> changes;
};

std::vector<HeroRec> Heroes(std::int32_t count, const std::vector<Change>& changes) {
    std::vector<HeroRec> heroes;
    for (std::int32_t i = 0; i < count; ++i) {
        heroes.push_back(fixture::SampleHero(i));
    }
    for (const Change& c : changes) {
        core::SetField(heroes.at(static_cast<std::size_t>(c.hero)), c.field, c.value, c.slot);
    }
    return heroes;
}

const auto NoItem = static_cast<std::int32_t>(core::NoItem);

const DiffCase Cases[] = {
    {"the same bytes", {}, {}, Generals, GameTail, {}, {Generals, Generals, 0, false}, {}},
    {"one number of one general",
     {},
     {{3, FieldId::Atk, 90}},
     Generals,
     GameTail,
     {},
     {Generals, Generals, 1, false},
     {{3, true, FieldId::Atk, 90}}},
    {"every kind of field, in the layout's order",
     {},
     {{2, FieldId::Items, 0, 14},
      {2, FieldId::Exp, 99},
      {2, FieldId::Hp, -1000},
      {2, FieldId::Side, 7},
      {2, FieldId::Type, 40},
      {2, FieldId::Items, NoItem, 1}},
     Generals,
     GameTail,
     {},
     {Generals, Generals, 1, false},
     {{2, false, FieldId::Side, 7},
      {2, false, FieldId::Hp, -1000},
      {2, false, FieldId::Type, 40},
      {2, false, FieldId::Exp, 99},
      {2, false, FieldId::Items, NoItem, 1},
      {2, false, FieldId::Items, 0, 14}}},
    {"several generals, in roster order",
     {},
     {{5, FieldId::LV, 50}, {0, FieldId::Mp, 300}, {4, FieldId::Lead, 31}},
     Generals,
     GameTail,
     {},
     {Generals, Generals, 3, false},
     {{0, true, FieldId::Mp, 300}, {4, false, FieldId::Lead, 31}, {5, false, FieldId::LV, 50}}},
    // The leader's side in the backup makes general 1 its own, but the list
    // of the save now names him as it shows him.
    {"named as the save now lists them",
     {{4, FieldId::Side, 0}},
     {{0, FieldId::Side, 1}, {1, FieldId::Atk, 90}, {4, FieldId::Atk, 90}},
     Generals,
     GameTail,
     {},
     {Generals, Generals, 3, false},
     {{0, true, FieldId::Side, 1}, {1, false, FieldId::Atk, 90}, {4, true, FieldId::Atk, 90}}},
    {"the game's data in front of the records",
     {},
     {},
     Generals,
     GameTail,
     fixture::RecordByte(0, 0) - 1,
     {Generals, Generals, 0, true},
     {}},
    {"the game's data behind the records",
     {},
     {{1, FieldId::Inte, 77}},
     Generals,
     GameTail + 1,
     {},
     {Generals, Generals, 1, true},
     {{1, false, FieldId::Inte, 77}}},
    // The generals only the backup holds are told by its count alone.
    {"more generals in the backup",
     {},
     {{Generals, FieldId::Atk, 1}},
     Generals + 2,
     GameTail,
     {},
     {Generals, Generals + 2, 0, false},
     {}},
    {"fewer generals in the backup",
     {},
     {{1, FieldId::Type, 3}},
     Generals - 3,
     GameTail,
     {},
     {Generals, Generals - 3, 1, false},
     {{1, false, FieldId::Type, 3}}},
};

class DiffTable : public testing::TestWithParam<DiffCase> {};

TEST_P(DiffTable, ReportsWhatARestoreWouldChange) {
    const DiffCase& c = GetParam();
    const std::vector<HeroRec> nowHeroes = Heroes(Generals, c.now);
    std::vector<Change> backup = c.now;
    backup.insert(backup.end(), c.backup.begin(), c.backup.end());
    const std::vector<std::uint8_t> now = fixture::MakeSave(nowHeroes, GameTail);
    std::vector<HeroRec> backupHeroes = Heroes(std::max(c.backupGenerals, Generals), backup);
    backupHeroes.resize(static_cast<std::size_t>(c.backupGenerals));
    std::vector<std::uint8_t> then = fixture::MakeSave(backupHeroes, c.backupTail);
    if (c.headerByteChanged) {
        then[*c.headerByteChanged] ^= 0xFF;
    }

    const std::optional<core::SaveComparison> compared = core::CompareSaves(now, then);
    ASSERT_TRUE(compared);
    EXPECT_EQ(*compared, c.comparison);
    EXPECT_EQ(compared->Same(), now == then);

    const std::optional<core::SaveChanges> changes = core::ChangesBetween(now, then, 1000);
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->comparison, c.comparison);
    std::vector<core::FieldChange> expected;
    for (const Expected& e : c.changes) {
        const HeroRec& was = nowHeroes.at(static_cast<std::size_t>(e.hero));
        expected.push_back(
            {{e.hero, e.own}, e.field, e.slot, core::GetField(was, e.field, e.slot), e.then});
    }
    EXPECT_EQ(changes->first, expected);
    EXPECT_EQ(changes->total, expected.size());
}

INSTANTIATE_TEST_SUITE_P(RestoreDiff, DiffTable, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<DiffCase>& info) {
                             std::string name;
                             for (const char ch : std::string(info.param.name)) {
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

// Every field of every general differs: the first few are kept, all are counted.
TEST(RestoreDiff, KeepsTheFirstChangesAndCountsAll) {
    const std::vector<std::uint8_t> now = fixture::MakeSampleSave(Generals, GameTail);
    // Each general holds the values of the one seven places on.
    std::vector<HeroRec> shifted;
    for (std::int32_t i = 0; i < Generals; ++i) {
        shifted.push_back(fixture::SampleHero(i + 7));
        shifted.back().Pos = fixture::PosOf(static_cast<std::size_t>(i));
    }
    const std::vector<std::uint8_t> then = fixture::MakeSave(shifted, GameTail);
    constexpr std::size_t Kept = 4;

    const std::optional<core::SaveChanges> changes = core::ChangesBetween(now, then, Kept);
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->first.size(), Kept);
    std::size_t fields = 0;
    for (std::size_t i = 0; i < shifted.size(); ++i) {
        const HeroRec was = fixture::SampleHero(static_cast<std::int32_t>(i));
        for (const core::FieldSpec& field : core::RecordLayout) {
            for (std::size_t slot = 0; slot < field.Count(); ++slot) {
                fields += core::GetField(was, field.id, slot) !=
                          core::GetField(shifted[i], field.id, slot);
            }
        }
    }
    EXPECT_EQ(changes->total, fields);
    EXPECT_EQ(changes->first.front().hero.index, 0);
    EXPECT_EQ(changes->comparison.heroesDiffering, Generals);
}

struct LoadableCase {
    const char* name;
    std::vector<std::uint8_t> now;
    std::vector<std::uint8_t> backup;
    bool loadable; // the comparison is made
};

class LoadableTable : public testing::TestWithParam<LoadableCase> {};

// Only two loadable saves compare; the leader of a save too short to hold
// him whole compares as he reads, his missing bytes zero.
TEST_P(LoadableTable, ComparesOnlyLoadableSaves) {
    const LoadableCase& c = GetParam();
    EXPECT_EQ(core::IsLoadableSave(c.backup), c.backup != fixture::TooShortSave());
    const std::optional<core::SaveComparison> compared = core::CompareSaves(c.now, c.backup);
    ASSERT_EQ(compared.has_value(), c.loadable);
    if (compared) {
        EXPECT_EQ(compared->Same(), c.now == c.backup);
        EXPECT_EQ(compared->heroesDiffering, core::ReadRoster(c.now).value().Heroes[0] ==
                                                     core::ReadRoster(c.backup).value().Heroes[0]
                                                 ? 0
                                                 : 1);
    }
    EXPECT_EQ(core::ChangesBetween(c.now, c.backup, 10).has_value(), c.loadable);
}

const LoadableCase LoadableCases[] = {
    {"backup too short", fixture::LeaderOnlySave(), fixture::TooShortSave(), false},
    {"save now too short", fixture::TooShortSave(), fixture::LeaderOnlySave(), false},
    {"part of a leader against a whole one", fixture::LeaderOnlySave(), fixture::PartLeaderSave(),
     true},
    {"part of a leader against itself", fixture::PartLeaderSave(), fixture::PartLeaderSave(), true},
};

INSTANTIATE_TEST_SUITE_P(RestoreDiff, LoadableTable, testing::ValuesIn(LoadableCases),
                         [](const testing::TestParamInfo<LoadableCase>& info) {
                             std::string name;
                             for (const char ch : std::string(info.param.name)) {
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

} // namespace
