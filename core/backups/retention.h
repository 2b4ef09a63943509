#pragma once

#include "core/backups/backup.h"

#include <cstddef>
#include <optional>
#include <vector>

// Which backups of one save stay, and the order the player sees them in. A
// clock set back (a time-zone change, a clock corrected after running fast)
// leaves backups stamped later than the present: they count as older than
// every backup stamped before it, so that the backups the editor takes now
// stay the newest.
namespace core::retention {

using backup::LocalTime;
using backup::Stamp;

// How many of the newest backups stay, and for how many days (today and the
// days before it) the first backup of each day stays besides: the save as it
// was before that day's edits, which a long session would otherwise push out.
inline constexpr std::size_t KeptNewest = backup::KeptBackups;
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
