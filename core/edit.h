#pragma once

#include "core/record.h"
#include "core/roster.h"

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

// No field has two rules.
constexpr bool EachRuleOwnsItsField() {
    for (std::size_t i = 0; i < EditRules.size(); ++i) {
        for (std::size_t j = i + 1; j < EditRules.size(); ++j) {
            if (EditRules[i].field == EditRules[j].field) {
                return false;
            }
        }
    }
    return true;
}
static_assert(EachRuleOwnsItsField(), "a field has one rule at most");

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
