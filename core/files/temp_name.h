#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

// How a save's temporary file is named, on every system: "." + stem + "." +
// a unique tail of hex digits + a suffix. The leading dot keeps it out of the
// save list; the stem is the save's name, or for a long name its start, "~"
// and a hash of the whole, so that the temporary name stays well within the
// system's limit. Names are the system's own: UTF-8 bytes on Linux, UTF-16
// units on Windows.
namespace core::temp_name {

// What each system's temporary names end with. The two systems keep the
// forms their earlier versions used, so that the leftovers of those are
// still found and removed.
struct Rule {
    std::size_t digits;
    std::string_view suffix;
};

// Linux: ".SAVE01.E2S.0123abcd.tmp".
inline constexpr Rule Linux{8, ".tmp"};
// Windows: ".SAVE01.E2S.0123456789abcdef".
inline constexpr Rule Windows{16, ""};
// A backup or another new file being written, on both: ".SAVE01.E2S.0123456789abcdef.tmp".
inline constexpr Rule Backup{16, ".tmp"};

// The longest save name a temporary name holds whole.
inline constexpr std::size_t LongestTempStem = 64;
// Where a long name is cut, before the hash of the whole.
inline constexpr std::size_t TempStemCut = 40;

template <typename Char> bool IsContinuation(Char c) {
    if constexpr (sizeof(Char) == 1) {
        return (static_cast<unsigned char>(c) & 0xC0) == 0x80; // a UTF-8 continuation byte
    } else {
        return c >= 0xDC00 && c <= 0xDFFF; // a low surrogate
    }
}

template <typename Char>
void AppendHex(std::basic_string<Char>& out, std::uint64_t value, std::size_t digits) {
    static constexpr char Digits[] = "0123456789abcdef";
    for (std::size_t d = digits; d-- > 0;) {
        out.push_back(static_cast<Char>(Digits[(value >> (4 * d)) & 0xF]));
    }
}

// A hash of a name's bytes (64-bit FNV-1a): two long names with one start
// still get two prefixes.
template <typename Char> std::uint64_t NameHash(std::basic_string_view<Char> name) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const Char c : name) {
        auto unit = static_cast<std::make_unsigned_t<Char>>(c);
        for (std::size_t i = 0; i < sizeof(Char);
             ++i, unit = static_cast<decltype(unit)>(unit >> 8)) {
            hash = (hash ^ (unit & 0xFFu)) * 0x100000001B3ull;
        }
    }
    return hash;
}

// A save's name as it starts a name made from it: the whole name, or for
// one over `longest` units its first `cut` units, "~" and a hash of the whole.
template <typename Char>
std::basic_string<Char> Stem(std::basic_string_view<Char> name, std::size_t longest,
                             std::size_t cut) {
    if (name.size() <= longest) {
        return std::basic_string<Char>(name);
    }
    // A cut before a continuation would split a character.
    while (cut > 0 && IsContinuation(name[cut])) {
        --cut;
    }
    std::basic_string<Char> stem(name.substr(0, cut));
    stem.push_back(Char('~'));
    AppendHex(stem, NameHash(name), 16);
    return stem;
}

// The start every temporary name of the save `name` shares.
template <typename Char> std::basic_string<Char> Prefix(std::basic_string_view<Char> name) {
    std::basic_string<Char> prefix(1, Char('.'));
    prefix.append(Stem(name, LongestTempStem, TempStemCut));
    prefix.push_back(Char('.'));
    return prefix;
}

// The unique tail of a process's `serial`-th temporary name, from a `seed`
// that tells processes and moments apart: serials a step apart get tails
// that differ in every digit.
inline std::uint64_t Unique(std::uint64_t seed, std::uint64_t serial) {
    std::uint64_t h = seed ^ (serial + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
    h ^= h >> 31;
    return h * 0xBF58476D1CE4E5B9ull;
}

// One temporary name: the prefix, `unique`'s low digits and the suffix.
template <typename Char>
std::basic_string<Char> Name(const std::basic_string<Char>& prefix, std::uint64_t unique,
                             const Rule& rule) {
    std::basic_string<Char> name = prefix;
    AppendHex(name, unique, rule.digits);
    for (const char c : rule.suffix) {
        name.push_back(static_cast<Char>(c));
    }
    return name;
}

// Whether `candidate` is a temporary name of the save whose prefix is given.
// `samePrefix` compares the candidate's start with the prefix as the file
// system compares names (Windows ignores case).
template <typename Char, typename Compare>
bool IsTempOf(std::basic_string_view<Char> candidate, std::basic_string_view<Char> prefix,
              const Rule& rule, Compare samePrefix) {
    if (candidate.size() != prefix.size() + rule.digits + rule.suffix.size() ||
        !samePrefix(candidate.substr(0, prefix.size()), prefix)) {
        return false;
    }
    const auto tail = candidate.substr(prefix.size());
    if (!std::equal(rule.suffix.begin(), rule.suffix.end(), tail.begin() + rule.digits,
                    [](char s, Char c) { return Char(s) == c; })) {
        return false;
    }
    return std::all_of(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(rule.digits),
                       [](Char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

template <typename Char>
bool IsTempOf(std::basic_string_view<Char> candidate, std::basic_string_view<Char> prefix,
              const Rule& rule) {
    return IsTempOf(
        candidate, prefix, rule,
        [](std::basic_string_view<Char> a, std::basic_string_view<Char> b) { return a == b; });
}

} // namespace core::temp_name
