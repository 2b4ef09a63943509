/*
 * Holds core's number parsing and roster reading and writing against independent expectations, and
 * returns an empty string when they agree or a message about the first disagreement. For numbers,
 * a hand-written grammar decides what counts as numeric, strtod supplies the value, and a second
 * copy of the rounding and limit rules predicts what CheckValue should say. For saves, a file is
 * read and written back over a copy of itself, first unchanged and then with one byte of the last
 * record edited. Each stage relies on the ones before it having passed, so their order matters.
 */
#include "tests/fuzz/checks.h"

#include "core/format/edit.h"
#include "core/format/roster.h"
#include "tests/support/save_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <optional>
#include <sstream>
#include <stdlib.h>
#include <utility>
#include <vector>

namespace fuzz {
namespace {

std::string Printable(std::string_view text) {
    std::ostringstream out;
    out << '"';
    for (std::size_t i = 0; i < text.size() && i < 80; ++i) {
        // Made unsigned because a negative char would index the digit string below its start. A
        // line feed comes out as \x0a.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out << static_cast<char>(c);
        } else {
            out << "\\x"
                << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
        }
    }
    // A text of 100 bytes shows its first 80 and then "... (100 chars)", which keeps messages
    // short for huge inputs.
    out << (text.size() > 80 ? "\"... (" + std::to_string(text.size()) + " chars)" : "\"");
    return out.str();
}

// --- The reference reading of a number box's text -------------------------

bool Blank(char c) {
    return c == ' ' || c == '\t';
}
// Compared by range, so neither the locale nor a negative char plays a part.
bool Digit(char c) {
    return c >= '0' && c <= '9';
}

// The shape alone: [blanks] [sign] (digits [. digits*] | . digits) [e [sign] digits] [blanks].
std::optional<std::string_view> NumericShape(std::string_view text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && Blank(text[b])) {
        ++b;
    }
    while (e > b && Blank(text[e - 1])) {
        --e;
    }
    // A view into the caller's text, not a copy, so the result is valid only as long as that text.
    const std::string_view s = text.substr(b, e - b);
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && Digit(s[i])) {
            ++i;
        }
        return i - from;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    std::size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // One digit on either side of the point is enough: "1." and ".5" pass, "." and "+." do not.
    // Words such as "inf" and "nan", which strtod would take, end here as well.
    if (mantissa == 0) {
        return std::nullopt;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        if (digits() == 0) {
            return std::nullopt;
        }
    }
    // Anything left over refuses the text. "0x10" stops at the x, though strtod would read it as
    // hexadecimal, and "1 2" stops at the inner blank.
    if (i != s.size()) {
        return std::nullopt;
    }
    return s;
}

// strtod in the "C" locale, whatever locale the process runs in.
double StrtodC(const char* text, char** end) {
#ifdef _WIN32
    // Created on the first call and kept for the whole run. Plain strtod would follow the
    // process's locale, where the decimal point may be a comma.
    static const _locale_t c = _create_locale(LC_ALL, "C");
    return _strtod_l(text, end, c);
#else
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    return strtod_l(text, end, c);
#endif
}

// The value strtod gives the whole trimmed text.
std::optional<double> ReferenceValue(std::string_view text, std::string& fault) {
    const std::optional<std::string_view> shape = NumericShape(text);
    if (!shape) {
        return std::nullopt;
    }
    // strtod needs a terminating null, which a view into a longer text does not have.
    const std::string trimmed(*shape);
    char* end = nullptr;
    const double value = StrtodC(trimmed.c_str(), &end);
    // The value is still returned in this case, so a caller must look at fault before using it.
    if (end != trimmed.c_str() + trimmed.size()) {
        fault = "strtod stopped early on a numeric text";
    }
    return value;
}

std::optional<std::int32_t> ReferenceRound(double value) {
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(value);
    // Written as a negation so that NaN, which fails every comparison, is refused too. The rounded
    // value is what is tested: 2147483647.4 fits, 2147483647.5 does not. Converting a value
    // outside the range would be undefined.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(r);
}

core::CheckOutcome ReferenceCheck(std::optional<double> value, const core::EditRule& rule) {
    if (!value) {
        return {core::CheckStatus::NotNumeric};
    }
    const std::optional<std::int32_t> whole = ReferenceRound(*value);
    if (!whole) {
        return {core::CheckStatus::OutOfRange};
    }
    // Too large is lowered to the maximum, while too small is refused. With a maximum of 100, 250
    // is accepted as 100 and clamped, but 1e10 has already been refused above because it does not
    // fit 32 bits.
    if (*whole > rule.maximum) {
        return {core::CheckStatus::Accepted, rule.maximum, true};
    }
    // Only Hp and Mp may go negative, down to the lowest signed 16-bit value.
    const std::int32_t minimum = rule.field == core::FieldId::Hp || rule.field == core::FieldId::Mp
                                     ? std::int32_t{-32768}
                                     : std::int32_t{0};
    if (*whole < minimum) {
        return {core::CheckStatus::OutOfRange};
    }
    return {core::CheckStatus::Accepted, *whole, false};
}

bool SameDouble(double a, double b) {
    // Comparing the bytes tells -0.0 from 0.0, which == treats as equal.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string Describe(const core::CheckOutcome& o) {
    switch (o.status) {
    case core::CheckStatus::Accepted:
        return "accepted " + std::to_string(o.value) + (o.clamped ? " (clamped)" : "");
    case core::CheckStatus::NotNumeric:
        return "not numeric";
    case core::CheckStatus::OutOfRange:
        return "out of range";
    }
    return "?";
}

// --- The save round trip ----------------------------------------------------

// The offset of the first byte where the two differ, over their common
// length; nothing when that much is equal. A whole save is compared in one
// library call: a byte loop here, traced by the fuzzer's comparison hooks,
// cost more than the load and save it checks.
std::optional<std::size_t> FirstDifference(std::span<const std::uint8_t> a,
                                           std::span<const std::uint8_t> b) {
    const std::size_t n = std::min(a.size(), b.size());
    // The length is tested first because an empty span may hold a null pointer, which memcmp must
    // not be given even for zero bytes.
    if (n == 0 || std::memcmp(a.data(), b.data(), n) == 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin()).first -
        a.begin());
}

// The text with each full-width form an input method types for a digit,
// sign, point or blank replaced by its ASCII form, one form at a time.
std::string ReferenceAsciiForms(std::string text) {
    static const std::pair<std::string_view, char> forms[] = {
        {"０", '0'}, {"１", '1'}, {"２", '2'}, {"３", '3'}, {"４", '4'}, {"５", '5'}, {"６", '6'},
        {"７", '7'}, {"８", '8'}, {"９", '9'}, {"＋", '+'}, {"－", '-'}, {"．", '.'}, {"　", ' '}};
    for (const auto& [wide, ascii] : forms) {
        // Each form takes three bytes in UTF-8 and shrinks to one, so the search goes on just
        // behind the new character. "１．５" goes from nine bytes to three, "1.5".
        for (std::size_t at = text.find(wide); at != std::string::npos;
             at = text.find(wide, at + 1)) {
            text.replace(at, wide.size(), 1, ascii);
        }
    }
    return text;
}

} // namespace

std::optional<double> ReferenceNumber(std::string_view text) {
    std::string fault;
    // A text that is too large still has a value here, infinity; only one of the wrong shape gives
    // nothing.
    return ReferenceValue(text, fault);
}

std::string SaveRoundTripFault(std::span<const std::uint8_t> file) {
    const core::Result<core::Roster> loaded = core::ReadRoster(file);
    if (!loaded) {
        // Only a file too short to reach the leader's record may be refused.
        if (loaded.error().kind != core::ErrorKind::TooShort ||
            file.size() >= static_cast<std::size_t>(fixture::PosOf(0))) {
            return "a file of " + std::to_string(file.size()) + " bytes was refused";
        }
        return {};
    }
    const core::Roster& roster = loaded.value();
    // Even a count of 0 comes with one record in Heroes, hence the lower bound of 1.
    if (roster.HeroCount < 0 ||
        roster.Heroes.size() != static_cast<std::size_t>(std::max(roster.HeroCount, 1))) {
        return "roster of " + std::to_string(roster.Heroes.size()) + " records for HeroCount " +
               std::to_string(roster.HeroCount);
    }

    // The roster is written over a copy of the file, so bytes it does not cover stay as they were
    // and any difference comes from the write.
    std::vector<std::uint8_t> saved(file.begin(), file.end());
    core::WriteRoster(saved, roster);
    // Lengths are compared first, since FirstDifference looks only at the common part.
    if (saved.size() != file.size()) {
        return "a save with no edits changed the length from " + std::to_string(file.size()) +
               " to " + std::to_string(saved.size());
    }
    if (const auto first = FirstDifference(saved, file)) {
        return "a save with no edits changed the byte at offset " + std::to_string(*first);
    }

    if (roster.HeroCount == 0) {
        return {};
    }
    // Edit the last record's force: only that byte may move.
    core::Roster edited = roster;
    core::HeroRec& rec = edited.Heroes.back();
    // XOR with a nonzero constant changes the byte whatever it held and cannot overflow, and the
    // same operation on the file's byte gives the expected result.
    rec.Atk = static_cast<std::uint8_t>(rec.Atk ^ 0x5A);
    std::vector<std::uint8_t> changed(file.begin(), file.end());
    core::WriteRoster(changed, edited);
    // The record's first byte lies at offset Pos - 1; its force is the next.
    const std::size_t force = static_cast<std::size_t>(rec.Pos - 1) + 1;
    const std::span<const std::uint8_t> before(file);
    const std::span<const std::uint8_t> after(changed);
    // The two size tests must come first: they keep first() and subspan() within the spans. If the
    // force is the file's last byte, the part behind it is simply empty.
    if (changed.size() != file.size() || force >= file.size() ||
        FirstDifference(after.first(force), before.first(force)) ||
        FirstDifference(after.subspan(force + 1), before.subspan(force + 1)) ||
        changed[force] != (file[force] ^ 0x5A)) {
        return "editing the force of the record at position " + std::to_string(rec.Pos) +
               " changed other bytes, or not its own";
    }
    return {};
}

std::string NumericFault(std::string_view text) {
    std::string fault;
    const std::optional<double> expected = ReferenceValue(text, fault);
    // Reported before core is consulted, since a reference that failed on its own text proves
    // nothing about the parser.
    if (!fault.empty()) {
        return fault + ": " + Printable(text);
    }
    const std::optional<double> parsed = core::ParseNumeric(text);
    if (parsed.has_value() != expected.has_value()) {
        return "ParseNumeric " + std::string(parsed ? "accepts" : "refuses") + " " +
               Printable(text) + ", the reference " + (expected ? "accepts" : "refuses") + " it";
    }
    if (parsed && !SameDouble(*parsed, *expected)) {
        std::ostringstream out;
        // Seventeen significant digits are enough to tell any two different doubles apart.
        out.precision(17);
        out << "ParseNumeric reads " << Printable(text) << " as " << *parsed << ", strtod as "
            << *expected;
        return out.str();
    }
    if (parsed) {
        const std::optional<std::int32_t> rounded = core::RoundToInt32(*parsed);
        const std::optional<std::int32_t> reference = ReferenceRound(*expected);
        // The optionals are compared whole, so both sides must also agree on which values do not
        // fit.
        if (rounded != reference) {
            return "RoundToInt32 disagrees with nearbyint on " + Printable(text);
        }
    }
    // The box's check reads full-width forms as their ASCII ones.
    const std::optional<double> typed = ReferenceNumber(ReferenceAsciiForms(std::string(text)));
    for (const core::EditRule& rule : core::EditRules) {
        const core::CheckOutcome got = core::CheckValue(text, rule);
        const core::CheckOutcome want = ReferenceCheck(typed, rule);
        // The value and the clamped flag are compared only for an accepted text.
        if (got.status != want.status ||
            (got.status == core::CheckStatus::Accepted &&
             (got.value != want.value || got.clamped != want.clamped))) {
            return "CheckValue(" + Printable(text) + ", maximum " + std::to_string(rule.maximum) +
                   ") is " + Describe(got) + ", expected " + Describe(want);
        }
    }
    return {};
}

} // namespace fuzz
