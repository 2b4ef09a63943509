// The carrying of the window's unsaved edits onto a save the game wrote since
// it was read: over the fixture's generals, what the player changed, what the
// game changed, and the roster that comes out.
#include "core/format/carry.h"
#include "core/format/roster.h"
#include "core/format/sides.h"
#include "tests/support/save_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace core {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in CarryCounts' own
// namespace; moved to the unnamed one below, it would not be picked up when a count check fails.
void PrintTo(const CarryCounts& counts, std::ostream* out) {
    *out << "{carried " << counts.carried << ", also changed " << counts.alsoChanged << ", lost "
         << counts.lost << "}";
}
} // namespace core

namespace {

using core::FieldId;
using core::HeroRec;
using testing::ElementsAreArray;

// The generals of the save as the window read it.
constexpr std::int32_t LoadedGenerals = 6;
// The game's own data behind the records.
constexpr std::size_t GameTail = 13;

// One field of one general set to a value.
struct Change {
    std::int32_t hero;
    FieldId field;
    std::int32_t value;
    // Tells which item slot is meant when the field is Items; rows for other fields leave it at 0.
    std::size_t slot = 0;
};

struct CarryCase {
    // Becomes the last part of the test's name, so it takes letters, digits and underscores alone
    // and must be unique in the suite.
    const char* name;
    std::vector<Change> atLoad;   // the save as read, over the fixture's generals
    std::vector<Change> player;   // the window's edits since the load
    std::vector<Change> game;     // the game's own save meanwhile, over the one read
    std::int32_t generalsNow;     // generals in the game's save
    // The game's own changes are not repeated here: an empty list means the game's save must come
    // through untouched.
    std::vector<Change> expected; // the roster that comes out, over the game's save
    // In the order carried, also changed, lost. The second is a part of the first: an edit that
    // wins over the game's change to the same field counts in both.
    core::CarryCounts counts;
    std::vector<std::int32_t> ownSide; // the generals the own-side list then shows
};

// Changes go in list order, so a later one to the same field wins; the row that puts an edit back
// depends on that. An index outside the vector makes at() throw, which fails the test instead of
// writing past the records.
void Apply(std::vector<HeroRec>& heroes, const std::vector<Change>& changes) {
    for (const Change& c : changes) {
        core::SetField(heroes.at(static_cast<std::size_t>(c.hero)), c.field, c.value, c.slot);
    }
}

// Passes the records through a save's bytes, so the test works on what ReadRoster gives. A failed
// read returns a default roster, which is left to the test's checks of HeroCount.
core::Roster Read(const std::vector<HeroRec>& heroes) {
    core::Result<core::Roster> read = core::ReadRoster(fixture::MakeSave(heroes, GameTail));
    return read ? read.value() : core::Roster{};
}

std::vector<std::int32_t> OwnSideList(const core::Roster& roster) {
    std::vector<std::int32_t> indices;
    for (const core::HeroEntry& entry : core::FilterOwnSide(roster, core::BuildHeroList(roster))) {
        indices.push_back(entry.index);
    }
    return indices;
}

class CarryTest : public testing::TestWithParam<CarryCase> {};

TEST_P(CarryTest, PlayersEditsGoOntoTheGamesSave) {
    const CarryCase& c = GetParam();
    std::vector<HeroRec> atLoad;
    for (std::int32_t i = 0; i < LoadedGenerals; ++i) {
        atLoad.push_back(fixture::SampleHero(i));
    }
    // Done before the read, so these values belong to the loaded state and do not count as the
    // player's edits.
    Apply(atLoad, c.atLoad);
    const core::Roster loaded = Read(atLoad);
    ASSERT_EQ(loaded.HeroCount, LoadedGenerals);
    // A copy takes the edits; the loaded records stay as the base that both sides are compared
    // with.
    std::vector<HeroRec> edited = loaded.Heroes;
    Apply(edited, c.player);

    // Starts from the records as loaded, without the player's edits, since the game knows nothing
    // of them.
    std::vector<HeroRec> played = atLoad;
    // With 4 generals this drops 4 and 5 and the loop below does nothing; with 8 it adds records 6
    // and 7, which the loop fills from the fixture.
    played.resize(static_cast<std::size_t>(c.generalsNow));
    for (std::int32_t i = LoadedGenerals; i < c.generalsNow; ++i) {
        played[static_cast<std::size_t>(i)] = fixture::SampleHero(i);
    }
    // After the resize, because a row may change a general the game added, such as number 6.
    Apply(played, c.game);
    core::Roster reread = Read(played);
    ASSERT_EQ(reread.HeroCount, c.generalsNow);
    // Copied before CarryEdits, which changes the reread records in place; a later copy would
    // compare the result with itself.
    std::vector<HeroRec> expected = reread.Heroes;
    Apply(expected, c.expected);

    EXPECT_EQ(core::CarryEdits(loaded.Heroes, edited, reread.Heroes), c.counts);
    EXPECT_EQ(reread.Heroes, expected);
    // Checked after the carry, as a carried Side moves a general into the list or out of it.
    EXPECT_THAT(OwnSideList(reread), ElementsAreArray(c.ownSide));
}

// Lets a row write back the Atk the general was loaded with, whatever value the fixture gives it.
const HeroRec General2 = fixture::SampleHero(2);

// Where both changed a field, the player's value stands. In the row for that, three edits are
// carried and two of them, Atk of general 2 and item slot 0 of general 5, meet a change by the
// game, which gives {3, 2, 0}; the game's Mp of 3 stays, as the player left it alone. An edit put
// back to its loaded value is no difference, so the game's 90 stands. With 4 generals left, the
// two edits on general 5 and the one on general 4 are lost, and the one on general 1 is carried:
// {1, 0, 3}.
INSTANTIATE_TEST_SUITE_P(
    Edits, CarryTest,
    testing::Values(
        CarryCase{"NothingEdited",
                  {},
                  {},
                  {{0, FieldId::LV, 30}, {3, FieldId::Hp, 999}, {5, FieldId::Items, 100, 2}},
                  LoadedGenerals,
                  {},
                  {0, 0, 0},
                  {0, 3}},
        CarryCase{"EditsOnFieldsTheGameLeftAlone",
                  {},
                  {{2, FieldId::Atk, 77},
                   {1, FieldId::Type, 5},
                   {4, FieldId::Items, 12, 3},
                   {0, FieldId::Mp, -1}},
                  {{2, FieldId::LV, 9}, {3, FieldId::Hp, 500}, {4, FieldId::Items, 50, 2}},
                  LoadedGenerals,
                  {{2, FieldId::Atk, 77},
                   {1, FieldId::Type, 5},
                   {4, FieldId::Items, 12, 3},
                   {0, FieldId::Mp, -1}},
                  {4, 0, 0},
                  {0, 3}},
        CarryCase{"SameFieldChangedByBothKeepsThePlayers",
                  {},
                  {{2, FieldId::Atk, 77}, {2, FieldId::Exp, 10}, {5, FieldId::Items, 7, 0}},
                  {{2, FieldId::Atk, 90}, {5, FieldId::Items, 8, 0}, {5, FieldId::Mp, 3}},
                  LoadedGenerals,
                  {{2, FieldId::Atk, 77}, {2, FieldId::Exp, 10}, {5, FieldId::Items, 7, 0}},
                  {3, 2, 0},
                  {0, 3}},
        CarryCase{"EditPutBackToTheLoadedValueIsNoEdit",
                  {},
                  {{2, FieldId::Atk, 99}, {2, FieldId::Atk, General2.Atk}},
                  {{2, FieldId::Atk, 90}},
                  LoadedGenerals,
                  {},
                  {0, 0, 0},
                  {0, 3}},
        CarryCase{"EditedGeneralMissingFromTheNewSave",
                  {},
                  {{5, FieldId::Atk, 77},
                   {5, FieldId::LV, 3},
                   {4, FieldId::Type, 2},
                   {1, FieldId::Inte, 8}},
                  {{1, FieldId::Lead, 60}},
                  4,
                  {{1, FieldId::Inte, 8}},
                  {1, 0, 3},
                  {0, 3}},
        CarryCase{"GeneralsTheGameAddedComeFromTheFile",
                  {},
                  {{5, FieldId::Atk, 70}},
                  {{6, FieldId::Side, 2}},
                  8,
                  {{5, FieldId::Atk, 70}},
                  {1, 0, 0},
                  {0, 3}},
        CarryCase{"SideChangesMoveGeneralsBetweenOwnAndEnemy",
                  {},
                  {{2, FieldId::Side, 0}, {3, FieldId::Side, 1}},
                  {{4, FieldId::Side, 0}, {1, FieldId::Hp, 800}},
                  LoadedGenerals,
                  {{2, FieldId::Side, 0}, {3, FieldId::Side, 1}},
                  {2, 0, 0},
                  {0, 2, 4}},
        CarryCase{"ItemSlotsOwn225UntouchedStayTheFiles",
                  {{1, FieldId::Items, 225, 5}, {2, FieldId::Items, 225, 6}},
                  {{1, FieldId::Atk, 99}},
                  {{2, FieldId::Items, 30, 6}},
                  LoadedGenerals,
                  {{1, FieldId::Atk, 99}},
                  {1, 0, 0},
                  {0, 3}},
        CarryCase{"ItemSlot225EmptiedByThePlayer",
                  {{1, FieldId::Items, 225, 5}},
                  {{1, FieldId::Items, core::NoItem, 5}},
                  {},
                  LoadedGenerals,
                  {{1, FieldId::Items, core::NoItem, 5}},
                  {1, 0, 0},
                  {0, 3}}),
    [](const testing::TestParamInfo<CarryCase>& info) { return info.param.name; });

} // namespace
