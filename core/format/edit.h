#pragma once

#include "core/format/record.h"
#include "core/format/roster.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The rules of the seven number boxes of the editor: which field each owns,
// its maximum and how many characters it takes, and the check of a typed text;
// and which code an item slot holds.
namespace core {

struct EditRule {
    FieldId field;
    std::int32_t maximum;
    int maxChars;
};

inline constexpr auto EditRules = std::to_array<EditRule>({
    {FieldId::Hp, 1000, 5},
    {FieldId::Mp, 1000, 5},
    {FieldId::Atk, 255, 3},
    {FieldId::Lead, 255, 3},
    {FieldId::Inte, 255, 3},
    {FieldId::LV, 255, 3},
    {FieldId::Exp, 255, 3},
});

// How the window edits a field. The switch names every field and has no
// default, so that a field added to FieldId fails to compile here until it
// says how it is edited; a number field then needs its rule below.
enum class EditedBy {
    Picker,    // a drop-down of names: the side, the troop type
    NumberBox, // a text box under the field's rule
    ItemSlots, // the list of slots and the item picker
};
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
#endif
constexpr EditedBy EditorOf(FieldId field) {
    switch (field) {
    case FieldId::Side:
    case FieldId::Type:
        return EditedBy::Picker;
    case FieldId::Atk:
    case FieldId::Lead:
    case FieldId::Inte:
    case FieldId::Hp:
    case FieldId::Mp:
    case FieldId::LV:
    case FieldId::Exp:
        return EditedBy::NumberBox;
    case FieldId::Items:
        return EditedBy::ItemSlots;
    }
    return EditedBy::Picker;
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// Each field a number box edits has one rule, and no other field has any.
constexpr bool EachNumberFieldHasOneRule() {
    for (std::size_t i = 0; i < FieldCount; ++i) {
        const auto field = static_cast<FieldId>(i);
        const auto rules = std::ranges::count(EditRules, field, &EditRule::field);
        if (rules != (EditorOf(field) == EditedBy::NumberBox ? 1 : 0)) {
            return false;
        }
    }
    return true;
}
static_assert(EachNumberFieldHasOneRule(), "a number field has one rule, any other none");

// A field that a number box edits: one with a rule. It is made from a FieldId
// only at compile time, and a field without a rule (Side, Type, Items) does not
// compile, so RuleOf cannot be asked for a rule that is not there. It
// compares as the FieldId it stands for.
class NumberField {
public:
    consteval NumberField(FieldId field) : rule_(RowOf(field)) {}

    constexpr operator FieldId() const { return EditRules[rule_].field; }
    constexpr const EditRule& Rule() const { return EditRules[rule_]; }

private:
    static consteval std::size_t RowOf(FieldId field) {
        for (std::size_t i = 0; i < EditRules.size(); ++i) {
            if (EditRules[i].field == field) {
                return i;
            }
        }
        throw "no number box edits this field";
    }
    std::size_t rule_;
};

constexpr const EditRule& RuleOf(NumberField field) {
    return field.Rule();
}

// The number a whole text reads as: optional blanks around it, an optional
// sign, digits with an optional decimal point, an optional exponent. Nothing
// when the text is not numeric (empty and blanks alone included).
std::optional<double> ParseNumeric(std::string_view text);

// The value rounded to the nearest integer, ties to even; nothing when the
// result lies outside the signed 32-bit range.
std::optional<std::int32_t> RoundToInt32(double value);

// The UTF-8 text with the full-width forms that a Chinese input method types
// for the digits, the signs, the decimal point and the blank ("１２３", "－",
// "＋", "．", the ideographic space) in their ASCII forms; every other
// character as it was ("。" and "，" stay what they are).
std::string AsciiForms(std::string_view text);

// Whether the roster holds edits that the bytes it was read from (or last
// saved as) lack: written over them, it changes them.
bool HoldsUnsavedEdits(const Roster& roster);

// The item slots. `itemCount` is how many codes the item table names (its
// last entry, "无", is a code of its own); the table's names are the
// window's, the codes' meaning is this.
enum class SlotHolds {
    Nothing,     // NoItem: the slot is empty, shown as "无"
    Item,        // a code the table names, shown by its name
    UnknownCode, // any other: shown as "未知物品" and the code, and kept
};
SlotHolds WhatSlotHolds(std::uint8_t code, std::size_t itemCount);

// The item picker's entry a slot's code selects: the code's own for an item
// of the table; none for an empty slot or an unknown code, which have nothing
// to pick.
std::optional<std::size_t> PickerEntryOf(std::uint8_t code, std::size_t itemCount);

// The troop-type picker's entry for a record's type: the type's own when the
// table of `troopCount` types names it; none for any other, which stays in
// the record as it is.
std::optional<std::size_t> TroopEntryOf(std::uint8_t type, std::size_t troopCount);

// The code the item picker's entry at `position` puts into a slot: the
// position itself, so that the picker as a slot set it gives the slot's own
// code back and a file's code of the table's "无" stays that code; but the
// user's own pick of "无" (`pickedByUser`) empties the slot (NoItem).
// Nothing when no entry is picked (a negative position).
std::optional<std::uint8_t> CodeOfPickerEntry(int position, bool pickedByUser,
                                              std::size_t itemCount);

enum class CheckStatus {
    Accepted,   // value is to be stored
    NotNumeric, // "只能输入数字,请检查输入!"
    OutOfRange, // numeric, but the field cannot hold it
};

struct CheckOutcome {
    CheckStatus status = CheckStatus::NotNumeric;
    std::int32_t value = 0; // the value to store, when accepted
    bool clamped = false;   // the box's text is to become decimal(maximum)
};

// The check, clamp and conversion of one box's text (UTF-8, full-width forms
// taken as their ASCII ones), before anything is stored.
CheckOutcome CheckValue(std::string_view text, const EditRule& rule);

} // namespace core
