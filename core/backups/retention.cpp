// Which backups of a save are kept, and their order newest first.
#include "core/backups/retention.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace core::retention {
namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long DayNumber(const LocalTime& t) {
    const long year = t.year - (t.month <= 2 ? 1 : 0);
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yearOfEra = year - era * 400;
    const long dayOfYear = (153L * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

} // namespace

bool Newer(const Stamp& a, const Stamp& b, const LocalTime& now) {
    const bool aLater = a.time > now;
    const bool bLater = b.time > now;
    if (aLater != bLater) {
        return bLater;
    }
    return a > b;
}

std::vector<bool> Kept(const std::vector<Stamp>& stamps, const LocalTime& now,
                       std::optional<std::size_t> justTaken, std::size_t newest, int days) {
    std::vector<std::size_t> order(stamps.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return Newer(stamps[a], stamps[b], now);
    });
    std::vector<bool> kept(stamps.size(), false);
    for (std::size_t i = 0; i < order.size() && i < newest; ++i) {
        kept[order[i]] = true;
    }
    // The first backup of each recent day, the oldest stamp of that day; one
    // stamped later than the present tells nothing of the day's saves.
    const long today = DayNumber(now);
    std::map<long, std::size_t> firstOfDay;
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        const long day = DayNumber(stamps[i].time);
        if (stamps[i].time > now || day <= today - days) {
            continue;
        }
        const auto [at, added] = firstOfDay.try_emplace(day, i);
        if (!added && stamps[i] < stamps[at->second]) {
            at->second = i;
        }
    }
    for (const auto& [day, index] : firstOfDay) {
        kept[index] = true;
    }
    if (justTaken && *justTaken < kept.size()) {
        kept[*justTaken] = true;
    }
    return kept;
}

} // namespace core::retention
