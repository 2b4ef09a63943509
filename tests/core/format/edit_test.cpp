/*
 * Checks the rules between what the editor's controls hold and what a record takes: typed numbers,
 * the item picker and the troop-type picker, and whether a roster has edits its bytes lack. The
 * tests are tables of rows, but for a last one that walks the item codes from 0 through NoItem.
 * That walk feeds the result of PickerEntryOf into CodeOfPickerEntry, so the two mappings are held
 * to each other as well as to their own rows. The item and troop limits come from the name tables'
 * sizes, so the boundary rows move with the tables.
 */
#include "core/format/edit.h"
#include "names/names.h"
#include "tests/support/save_fixture.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using core::CheckStatus;
using core::FieldId;

// One text typed into one number field. The value and the clamped flag are compared for accepted
// texts alone, so rows for refused ones leave them out.
struct CheckCase {
    const char* name;
    const char* text;
    // Picks the rule through RuleOf, so one text can end differently by field: -50 is accepted for
    // Hp, while -5 is out of range for Atk.
    core::NumberField field;
    CheckStatus status;
    std::int32_t value = 0;
    bool clamped = false;
};

// Shared by three instantiations, one for each status; their prefixes keep the test names apart.
class CheckValueTest : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckValueTest, ChecksClampsAndConverts) {
    const CheckCase& c = GetParam();
    const core::CheckOutcome outcome = core::CheckValue(c.text, core::RuleOf(c.field));
    // An ASSERT, so a wrong status ends the test before a value that has no meaning is compared.
    ASSERT_EQ(outcome.status, c.status) << '"' << c.text << '"';
    if (c.status == CheckStatus::Accepted) {
        EXPECT_EQ(outcome.value, c.value);
        EXPECT_EQ(outcome.clamped, c.clamped);
    }
}

constexpr CheckStatus Accepted = CheckStatus::Accepted;
constexpr CheckStatus NotNumeric = CheckStatus::NotNumeric;
constexpr CheckStatus OutOfRange = CheckStatus::OutOfRange;

// The number is rounded to an integer, a half going to the even neighbour (2.5 to 2, 3.5 to 4),
// and then held to the field's maximum: 255 for the byte fields, 1000 for Hp and Mp. Clamping is
// reported only where the value was lowered, so 255 is not clamped and 256 is. Digits and exponent
// count together: 24 digits times 1e-22 is about 12.3 and gives 12, though the digits alone would
// not fit 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Accepted, CheckValueTest,
    testing::Values(
        CheckCase{"ByteAboveMaximumClamps", "300", FieldId::Atk, Accepted, 255, true},
        CheckCase{"ByteAtMaximum", "255", FieldId::Exp, Accepted, 255, false},
        CheckCase{"ByteJustAboveMaximum", "256", FieldId::Exp, Accepted, 255, true},
        CheckCase{"WordAtMaximum", "1000", FieldId::Mp, Accepted, 1000, false},
        CheckCase{"Zero", "0", FieldId::Exp, Accepted, 0, false},
        CheckCase{"HpAboveMaximumClamps", "10000", FieldId::Hp, Accepted, 1000, true},
        CheckCase{"MpJustAboveMaximum", "1001", FieldId::Mp, Accepted, 1000, true},
        CheckCase{"LargestInt32Clamps", "2147483647", FieldId::Hp, Accepted, 1000, true},
        CheckCase{"HpNegativeAsTyped", "-50", FieldId::Hp, Accepted, -50, false},
        CheckCase{"HpLowestWord", "-32768", FieldId::Hp, Accepted, -32768, false},
        CheckCase{"NegativeWithExponent", "-3E4", FieldId::Mp, Accepted, -30000, false},
        CheckCase{"HalfRoundsToEvenDown", "2.5", FieldId::LV, Accepted, 2, false},
        CheckCase{"HalfRoundsToEvenUp", "3.5", FieldId::LV, Accepted, 4, false},
        CheckCase{"ExponentAboveMaximumClamps", "9E2", FieldId::Lead, Accepted, 255, true},
        CheckCase{"LeadingBlank", " 7", FieldId::Inte, Accepted, 7, false},
        CheckCase{"BlanksAround", " 7 ", FieldId::Inte, Accepted, 7, false},
        CheckCase{"PlusSign", "+3", FieldId::Atk, Accepted, 3, false},
        CheckCase{"NoIntegerDigits", ".5", FieldId::Atk, Accepted, 0, false},
        CheckCase{"NoFractionDigits", "5.", FieldId::Atk, Accepted, 5, false},
        CheckCase{"UnderflowIsZero", "1e-400", FieldId::Atk, Accepted, 0, false},
        CheckCase{"SmallNegativeRoundsToZero", "-0.4", FieldId::Atk, Accepted, 0, false},
        CheckCase{"LongDigitsTimesTinyExponent", "123456789012345678901234e-22", FieldId::Hp,
                  Accepted, 12, false},
        // A Chinese input method in full-width mode types these forms.
        CheckCase{"FullWidthDigits", "１２３", FieldId::Atk, Accepted, 123, false},
        CheckCase{"FullWidthDigitsClamp", "３００", FieldId::Atk, Accepted, 255, true},
        CheckCase{"FullWidthMinus", "－５０", FieldId::Hp, Accepted, -50, false},
        CheckCase{"FullWidthPlus", "＋３", FieldId::Atk, Accepted, 3, false},
        CheckCase{"FullWidthPoint", "３．５", FieldId::LV, Accepted, 4, false},
        CheckCase{"FullWidthSpaceAround", "　７　", FieldId::Inte, Accepted, 7, false},
        CheckCase{"FullAndHalfWidthMixed", "1２", FieldId::Exp, Accepted, 12, false},
        // With the rows above, every full-width digit.
        CheckCase{"FullWidthNineEightSeven", "－９８７", FieldId::Hp, Accepted, -987, false},
        CheckCase{"FullWidthFourAndSix", "４６", FieldId::Mp, Accepted, 46, false}),
    [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

// The whole text must be one number, with blanks allowed around it but not inside. These texts
// fail by their form, whatever the size: "1e" is refused here, while "1e400" has the form of a
// number and is out of range.
INSTANTIATE_TEST_SUITE_P(
    NotNumeric, CheckValueTest,
    testing::Values(CheckCase{"Letters", "abc", FieldId::Atk, NotNumeric},
                    CheckCase{"Empty", "", FieldId::Hp, NotNumeric},
                    CheckCase{"BlanksAlone", "   ", FieldId::Hp, NotNumeric},
                    CheckCase{"ExponentWithoutDigits", "1e", FieldId::Atk, NotNumeric},
                    CheckCase{"ExponentWithoutMantissa", "e5", FieldId::Atk, NotNumeric},
                    CheckCase{"PointAlone", ".", FieldId::Atk, NotNumeric},
                    CheckCase{"TwoPoints", "1..", FieldId::LV, NotNumeric},
                    CheckCase{"SignAlone", "+", FieldId::Atk, NotNumeric},
                    CheckCase{"TwoNumbers", "1 2", FieldId::Atk, NotNumeric},
                    CheckCase{"Hexadecimal", "0x10", FieldId::Atk, NotNumeric},
                    CheckCase{"ThousandsSeparator", "1,000", FieldId::Hp, NotNumeric},
                    CheckCase{"Infinity", "inf", FieldId::Hp, NotNumeric},
                    CheckCase{"TwoSigns", "--5", FieldId::Hp, NotNumeric},
                    // The ideographic full stop and comma are no decimal point.
                    CheckCase{"IdeographicFullStop", "1。5", FieldId::Atk, NotNumeric},
                    CheckCase{"FullWidthComma", "1，000", FieldId::Hp, NotNumeric},
                    CheckCase{"FullWidthSpaceInside", "1　2", FieldId::Atk, NotNumeric},
                    CheckCase{"FullWidthLetter", "ｅ５", FieldId::Atk, NotNumeric}),
    [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

// Clamping reaches up to the largest 32-bit integer: 2147483647 is lowered to 1000, one more is
// refused. Nothing is raised from below: a word field refuses -32769 and a byte field refuses what
// rounds under zero, so -0.6 becomes -1 and fails where -0.4 becomes 0 and passes.
INSTANTIATE_TEST_SUITE_P(
    OutOfRange, CheckValueTest,
    testing::Values(CheckCase{"Byte9E9", "9E9", FieldId::Atk, OutOfRange},
                    CheckCase{"Word9E9", "9E9", FieldId::Hp, OutOfRange},
                    CheckCase{"Byte9E99", "9E99", FieldId::LV, OutOfRange},
                    CheckCase{"Word9E99", "9E99", FieldId::Mp, OutOfRange},
                    CheckCase{"Byte1e400", "1e400", FieldId::Exp, OutOfRange},
                    CheckCase{"Word1e400", "1e400", FieldId::Hp, OutOfRange},
                    CheckCase{"WordJustAboveInt32", "2147483648", FieldId::Hp, OutOfRange},
                    CheckCase{"HpBelowWord", "-4E4", FieldId::Hp, OutOfRange},
                    CheckCase{"MpJustBelowWord", "-32769", FieldId::Mp, OutOfRange},
                    CheckCase{"ByteNegative", "-5", FieldId::Atk, OutOfRange},
                    CheckCase{"ByteRoundingToMinusOne", "-0.6", FieldId::Inte, OutOfRange}),
    [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

} // namespace

namespace {

struct UnsavedCase {
    const char* name;
    // Sets field Atk of record `hero` to `value`; a value of -1 leaves it.
    std::int32_t hero;
    std::int32_t value;
    bool unsaved;
};

class UnsavedEditsTest : public testing::TestWithParam<UnsavedCase> {};

// HoldsUnsavedEdits is given the roster alone, so the records have to be compared with what the
// roster itself keeps of the save. A new roster is read for each row, so no edit reaches the next.
TEST_P(UnsavedEditsTest, TellsEditsTheBytesLack) {
    const UnsavedCase& c = GetParam();
    core::Roster roster = core::ReadRoster(fixture::MakeSampleSave(4)).value();
    // The row without an edit skips SetField altogether, unlike the row that sets a field to the
    // value it has.
    if (c.value >= 0) {
        core::SetField(roster.Heroes[static_cast<std::size_t>(c.hero)], FieldId::Atk, c.value);
    }
    EXPECT_EQ(core::HoldsUnsavedEdits(roster), c.unsaved);
}

// The last row calls SetField with the value already there and expects no unsaved edit, so a flag
// raised by every call would fail it. The rows with 99 need the fixture's Atk for those generals
// to be some other value.
INSTANTIATE_TEST_SUITE_P(
    Roster, UnsavedEditsTest,
    testing::Values(UnsavedCase{"AsLoaded", 0, -1, false}, UnsavedCase{"LeaderEdited", 0, 99, true},
                    UnsavedCase{"LastListedEdited", 2, 99, true},
                    UnsavedCase{"SetToItsOwnValue", 1, fixture::SampleHero(1).Atk, false}),
    [](const testing::TestParamInfo<UnsavedCase>& info) { return info.param.name; });

} // namespace

namespace {

using core::SlotHolds;

// The codes of the item table, the name table's own size.
constexpr std::size_t Items = names::ItemCount;
// The table's last entry, an ordinary code with a place in the picker. It is not core::NoItem, the
// code of an empty slot, and the tests below depend on the two staying apart.
constexpr auto NoItemEntry = static_cast<std::uint8_t>(Items - 1);
// Codes count from 0, so the table's size is the first code it has no entry for.
constexpr auto FirstUnknown = static_cast<std::uint8_t>(Items);

struct SlotCase {
    const char* name;
    std::uint8_t code;
    // Goes together with the entry below: the rows expect an entry exactly where the slot holds an
    // Item.
    SlotHolds holds;
    std::optional<std::size_t> entry; // the picker's entry a click on the slot selects
};

// The rows run under the name Slots/SlotCodeTest; the plain TEST of the same name further down
// takes no rows and runs without the prefix.
class SlotCodeTest : public testing::TestWithParam<SlotCase> {};

TEST_P(SlotCodeTest, TellsWhatTheSlotHoldsAndWhatItPicks) {
    const SlotCase& c = GetParam();
    EXPECT_EQ(core::WhatSlotHolds(c.code, Items), c.holds);
    EXPECT_EQ(core::PickerEntryOf(c.code, Items), c.entry);
}

// An item's code is also its position in the picker, so 100 selects entry 100. The rows stand on
// both sides of each boundary: the table's last code and the first past it, then the last unknown
// code and the empty slot's own.
INSTANTIATE_TEST_SUITE_P(
    Slots, SlotCodeTest,
    testing::Values(SlotCase{"EmptySlot", core::NoItem, SlotHolds::Nothing, std::nullopt},
                    SlotCase{"FirstItem", 0, SlotHolds::Item, 0},
                    SlotCase{"AnItem", 100, SlotHolds::Item, 100},
                    SlotCase{"TheTablesNoItemEntry", NoItemEntry, SlotHolds::Item, NoItemEntry},
                    SlotCase{"FirstCodeTheTableLacks", FirstUnknown, SlotHolds::UnknownCode,
                             std::nullopt},
                    SlotCase{"LastCodeBeforeTheEmptySlot", core::NoItem - 1, SlotHolds::UnknownCode,
                             std::nullopt}),
    [](const testing::TestParamInfo<SlotCase>& info) { return info.param.name; });

struct PickCase {
    const char* name;
    int position;
    // Tells a pick by the user from an entry selected because the slot already held it. In these
    // rows it decides the outcome for the table's last entry alone.
    bool pickedByUser;
    std::optional<std::uint8_t> code;
};

class PickerEntryTest : public testing::TestWithParam<PickCase> {};

TEST_P(PickerEntryTest, GivesTheCodeTheSlotTakes) {
    const PickCase& c = GetParam();
    EXPECT_EQ(core::CodeOfPickerEntry(c.position, c.pickedByUser, Items), c.code);
}

// Picking the last entry by hand gives core::NoItem and so empties the slot, but the same entry
// shown for a slot that holds its code gives that code back. A position of -1, nothing selected,
// and one past the table both give no code, so there is nothing to apply.
INSTANTIATE_TEST_SUITE_P(
    Picks, PickerEntryTest,
    testing::Values(PickCase{"NothingPicked", -1, true, std::nullopt},
                    PickCase{"PickedItem", 100, true, 100},
                    PickCase{"ItemAsTheSlotSetIt", 100, false, 100},
                    PickCase{"FirstEntry", 0, true, 0},
                    PickCase{"NoItemEntryPickedEmptiesTheSlot", NoItemEntry, true, core::NoItem},
                    PickCase{"NoItemEntryAsTheSlotSetItStays", NoItemEntry, false, NoItemEntry},
                    PickCase{"PastTheTable", FirstUnknown, true, std::nullopt}),
    [](const testing::TestParamInfo<PickCase>& info) { return info.param.name; });

// The troop-type picker shows a record's type where the table names it, and
// no entry for any other type, which the record keeps.
struct TroopCase {
    const char* name;
    std::uint8_t type;
    // Empty where the picker shows nothing; a type with an entry has its own number as the
    // position.
    std::optional<std::size_t> entry;
};

class TroopEntryTest : public testing::TestWithParam<TroopCase> {};

TEST_P(TroopEntryTest, IsTheTypesOwnWhereTheTableNamesIt) {
    EXPECT_EQ(core::TroopEntryOf(GetParam().type, names::TroopCount), GetParam().entry);
}

// The size of the table is the first type without an entry, and 255 is the largest a byte can
// hold, so both ends of the unnamed range are covered.
INSTANTIATE_TEST_SUITE_P(
    Types, TroopEntryTest,
    testing::Values(
        TroopCase{"First", 0, 0},
        TroopCase{"Last", static_cast<std::uint8_t>(names::TroopCount - 1), names::TroopCount - 1},
        TroopCase{"JustPastTheTable", static_cast<std::uint8_t>(names::TroopCount), std::nullopt},
        TroopCase{"Largest", 255, std::nullopt}),
    [](const testing::TestParamInfo<TroopCase>& info) { return info.param.name; });

// A slot clicked and applied at once keeps its code, whatever code it holds:
// a code with an entry gets it back, one without picks nothing to apply.
TEST(SlotCodeTest, ApplyingTheEntryASlotSelectsKeepsItsCode) {
    // Counts in an int because the loop includes NoItem itself: an 8-bit counter would wrap round
    // and not end if that is the largest byte.
    for (int code = 0; code <= core::NoItem; ++code) {
        const auto held = static_cast<std::uint8_t>(code);
        const std::optional<std::size_t> entry = core::PickerEntryOf(held, Items);
        // No entry becomes -1, the position that stands for nothing selected in the picker rows
        // above.
        const int position = entry ? static_cast<int>(*entry) : -1;
        // Passed as not picked by the user. With true, the table's last entry would come back as
        // core::NoItem and the slot would lose its code.
        const std::optional<std::uint8_t> applied = core::CodeOfPickerEntry(position, false, Items);
        // Where nothing is applied the slot keeps what it held, which is what the fallback stands
        // for.
        EXPECT_EQ(applied.value_or(held), held) << "code " << code;
        // Needed beside the check above, which a CodeOfPickerEntry that gave no code at all would
        // pass: every code the table knows must really come back.
        EXPECT_EQ(applied.has_value(), core::WhatSlotHolds(held, Items) == SlotHolds::Item)
            << "code " << code;
    }
}

} // namespace
