#pragma once

#include <cstddef>
// After <cstddef>: the window's moc reads this header too, and fails on
// <compare> unless <cstddef> came before it.
#include <compare>
#include <optional>
#include <vector>

// Which backups of one save stay, and the order the player sees them in. A
// clock set back (a time-zone change, a clock corrected after running fast)
// leaves backups stamped later than the present: they count as older than
// every backup stamped before it, so that the backups the editor takes now
// stay the newest.
namespace core::retention {

// A moment in local time, to the second, as the names and the window show it.
struct LocalTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    auto operator<=>(const LocalTime&) const = default;
};

// What a backup's name says besides its save: when it was taken, and its
// place among the backups of that second (1 for the first, which has no
// "-N" in its name).
struct Stamp {
    LocalTime time;
    int sequence = 1;

    auto operator<=>(const Stamp&) const = default;
};

// How many of the newest backups stay, and for how many days (today and the
// days before it) the first backup of each day stays besides: the save as it
// was before that day's edits, which a long session would otherwise push out.
inline constexpr std::size_t KeptNewest = 30;
inline constexpr int KeptDays = 30;

// Whether `a` is newer than `b` at `now`: both stamped at or before `now`, or
// both after it, by their stamps; else the one stamped at or before it.
bool Newer(const Stamp& a, const Stamp& b, const LocalTime& now);

// For each of `stamps` (in any order), whether it stays: the `newest` newest
// (by Newer), the first of each of the last `days` days up to `now`, and the
// one at `justTaken`, the backup the save or restore has just taken.
std::vector<bool> Kept(const std::vector<Stamp>& stamps, const LocalTime& now,
                       std::optional<std::size_t> justTaken, std::size_t newest = KeptNewest,
                       int days = KeptDays);

} // namespace core::retention
