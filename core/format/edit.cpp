/*
 * Turns the text of a number box into a value its field can store, and translates between item or
 * troop codes and picker entries. CheckValue drives the number path: AsciiForms normalises the
 * text, ParseNumeric reads it as a double, RoundToInt32 makes it whole, and the rule's maximum and
 * the storage minimum then decide. Nothing there writes to a record; the caller gets an outcome.
 * The slot functions share WhatSlotHolds's reading of a code, and the unsaved-edits test works on
 * a copy of the roster's bytes.
 */
#include "core/format/edit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace core {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Returns i unchanged when no digit stands there, which is how ParseNumeric notices an exponent
// without digits.
std::size_t SkipDigits(std::string_view s, std::size_t i) {
    while (i < s.size() && IsDigit(s[i])) {
        ++i;
    }
    return i;
}

// The lowest value the field's storage holds: signed 16-bit or unsigned 8-bit.
std::int32_t MinimumOf(FieldId field) {
    const FieldSpec& layout = SpecOf(field);
    if (!layout.IsSigned()) {
        return 0;
    }
    // A two-byte field gives -(1 << 15), or -32768.
    return -(std::int32_t{1} << (8 * layout.Width() - 1));
}

} // namespace

std::string AsciiForms(std::string_view text) {
    // U+FF0B '＋', U+FF0D '－', U+FF0E '．' and U+FF10-U+FF19 '０'-'９' are
    // EF BC 8B..99, each 0xFEE0 above its ASCII form; U+3000 is E3 80 80.
    std::string ascii;
    ascii.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view rest = text.substr(i);
        if (rest.size() >= 3 && rest[0] == '\xEF' && rest[1] == '\xBC') {
            const auto last = static_cast<unsigned char>(rest[2]);
            if (last == 0x8B || last == 0x8D || last == 0x8E || (last >= 0x90 && last <= 0x99)) {
                // For example 0x8B - 0x60 is 0x2B, '+', and 0x99 - 0x60 is 0x39, '9'.
                ascii += static_cast<char>(last - 0x60);
                // Skips two of the three bytes; the loop's own step takes the third.
                i += 2;
                continue;
            }
        }
        if (rest.starts_with("\xE3\x80\x80")) {
            ascii += ' ';
            i += 2;
            continue;
        }
        ascii += text[i];
    }
    return ascii;
}

std::optional<double> ParseNumeric(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlank(text[first])) {
        ++first;
    }
    while (last > first && IsBlank(text[last - 1])) {
        --last;
    }
    std::string_view s = text.substr(first, last - first);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        // The sign is kept aside because from_chars takes no '+'; a second sign, as in "--5",
        // fails the mantissa test below.
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // Mantissa: digits, optionally with one decimal point, at least one digit.
    const std::size_t intEnd = SkipDigits(s, 0);
    std::size_t i = intEnd;
    std::string_view fraction;
    if (i < s.size() && s[i] == '.') {
        i = SkipDigits(s, i + 1);
        // In "12.5" intEnd is 2 and i becomes 4, so the fraction is "5".
        fraction = s.substr(intEnd + 1, i - intEnd - 1);
    }
    // Accepts "5." and ".5" but refuses ".", an empty text and words such as "inf" that from_chars
    // would take.
    if (intEnd == 0 && fraction.empty()) {
        return std::nullopt;
    }
    // The exponent saturates far above any text's length, so that the
    // magnitude test below stays right however many digits the number has.
    constexpr std::int64_t ExponentLimit = 100'000'000'000'000'000;
    std::int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        const bool expNegative = j < s.size() && s[j] == '-';
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
            ++j;
        }
        const std::size_t end = SkipDigits(s, j);
        if (end == j) {
            return std::nullopt;
        }
        // The limit is tested before each digit, so the result stays below 10^18 and cannot
        // overflow.
        for (std::size_t k = j; k < end && exponent < ExponentLimit; ++k) {
            exponent = exponent * 10 + (s[k] - '0');
        }
        exponent = expNegative ? -exponent : exponent;
        i = end;
    }
    // Anything left over, such as the "a" of "12a" or a blank between digits, makes the whole text
    // non-numeric.
    if (i != s.size()) {
        return std::nullopt;
    }
    // from_chars reads the same grammar (less the '+'), whatever the locale.
    double value = 0;
    const auto [stop, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Far beyond a double either way: decide by the decimal magnitude.
        const std::string_view whole = s.substr(0, intEnd);
        const std::size_t lead = std::min(whole.find_first_not_of('0'), whole.size());
        // Counts the whole part's digits after leading zeros, or else minus the fraction's leading
        // zeros. "1e400" gives 1 + 400, so infinity; "0.001e-400" gives -2 - 400, so zero.
        const std::int64_t magnitude =
            lead < whole.size() ? static_cast<std::int64_t>(whole.size() - lead)
                                : -static_cast<std::int64_t>(
                                      std::min(fraction.find_first_not_of('0'), fraction.size()));
        value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc{} || stop != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<std::int32_t> RoundToInt32(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const double rounded = std::nearbyint(value);
    // The range is tested before the cast, since converting a double that does not fit is
    // undefined.
    if (rounded < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(rounded);
}

bool HoldsUnsavedEdits(const Roster& roster) {
    // Comparing bytes, not tracking changes, means a value typed and then put back leaves no
    // unsaved edit.
    std::vector<std::uint8_t> written = roster.Source;
    WriteRoster(written, roster);
    return written != roster.Source;
}

SlotHolds WhatSlotHolds(std::uint8_t code, std::size_t itemCount) {
    // Tested first, so 255 means an empty slot however long the table is.
    if (code == NoItem) {
        return SlotHolds::Nothing;
    }
    return code < itemCount ? SlotHolds::Item : SlotHolds::UnknownCode;
}

std::optional<std::size_t> PickerEntryOf(std::uint8_t code, std::size_t itemCount) {
    if (WhatSlotHolds(code, itemCount) != SlotHolds::Item) {
        return std::nullopt;
    }
    return code;
}

std::optional<std::size_t> TroopEntryOf(std::uint8_t type, std::size_t troopCount) {
    if (type >= troopCount) {
        return std::nullopt;
    }
    return type;
}

std::optional<std::uint8_t> CodeOfPickerEntry(int position, bool pickedByUser,
                                              std::size_t itemCount) {
    // A position past the table's codes is no entry of the picker.
    if (position < 0 || static_cast<std::size_t>(position) >= itemCount) {
        return std::nullopt;
    }
    // The range check above ensures itemCount is at least 1, so this cannot wrap. With 200 items,
    // position 199 gives NoItem when the user picked it, otherwise code 199.
    const auto noItemEntry = itemCount - 1;
    if (pickedByUser && static_cast<std::size_t>(position) == noItemEntry) {
        return NoItem;
    }
    return static_cast<std::uint8_t>(position);
}

CheckOutcome CheckValue(std::string_view text, const EditRule& rule) {
    const std::optional<double> number = ParseNumeric(AsciiForms(text));
    if (!number) {
        return {CheckStatus::NotNumeric};
    }
    // Rounding precedes the limits: "255.4" passes a maximum of 255 unclamped, while "9e9" does
    // not fit 32 bits and is refused, not clamped.
    const std::optional<std::int32_t> whole = RoundToInt32(*number);
    if (!whole) {
        return {CheckStatus::OutOfRange};
    }
    // Too high is clamped, too low refused: for Hp "1200" becomes 1000, while for Atk "-1" is
    // OutOfRange.
    if (*whole > rule.maximum) {
        return {CheckStatus::Accepted, rule.maximum, true};
    }
    if (*whole < MinimumOf(rule.field)) {
        return {CheckStatus::OutOfRange};
    }
    return {CheckStatus::Accepted, *whole, false};
}

} // namespace core
