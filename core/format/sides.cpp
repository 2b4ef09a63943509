/*
 * Turns the Side values of a roster into side and hero list entries, and reads a side number back
 * out of an entry's text. Own or enemy is settled by comparing with record 0, so the roster must
 * hold at least that record. Lists are snapshots: a Side changed later leaves their labels as
 * built.
 */
#include "core/format/sides.h"

#include "core/texts/texts.h"

#include <array>
#include <charconv>

namespace core {
namespace {

using texts::EnemyHero;
using texts::EnemySuffix;
using texts::OwnHero;
using texts::OwnSuffix;

const HeroRec& At(const Roster& roster, std::size_t index) {
    return roster.Heroes[index];
}

} // namespace

std::uint8_t OwnSide(const Roster& roster) {
    return At(roster, 0).Side;
}

std::string SideEntry(std::uint8_t side, bool own) {
    return std::to_string(side) + std::string(own ? OwnSuffix : EnemySuffix);
}

std::optional<std::uint8_t> SideOfEntry(std::string_view text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    // Parsing stops at the first non-digit, whatever it is, and an unsigned value takes no minus
    // sign: "12-敌方" gives 12, while "256" and "-1" give nothing.
    if (ec != std::errc{} || stop == text.data() || value > 255) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

std::vector<std::string> BuildSideList(const Roster& roster) {
    // One flag per possible side value: a leader on 3 followed by 5, 3, 5 lists 3, then 5.
    std::array<bool, 256> listed{};
    const std::uint8_t own = OwnSide(roster);
    std::vector<std::string> sides{SideEntry(own, true)};
    listed[own] = true;
    for (std::int32_t i = 1; i < roster.HeroCount; ++i) {
        const std::uint8_t side = At(roster, static_cast<std::size_t>(i)).Side;
        if (!listed[side]) {
            listed[side] = true;
            sides.push_back(SideEntry(side, false));
        }
    }
    return sides;
}

std::string HeroEntry::Text() const {
    return std::string(own ? OwnHero : EnemyHero) + std::to_string(index);
}

HeroEntry MakeHeroEntry(const Roster& roster, std::int32_t index) {
    return {index,
            index == 0 || At(roster, static_cast<std::size_t>(index)).Side == OwnSide(roster)};
}

std::vector<HeroEntry> BuildHeroList(const Roster& roster) {
    std::vector<HeroEntry> list;
    list.reserve(static_cast<std::size_t>(std::max(roster.HeroCount, 1)));
    list.push_back(MakeHeroEntry(roster, 0));
    for (std::int32_t i = 1; i < roster.HeroCount; ++i) {
        list.push_back(MakeHeroEntry(roster, i));
    }
    return list;
}

std::vector<HeroEntry> FilterOwnSide(const Roster& roster, const std::vector<HeroEntry>& full) {
    const std::uint8_t own = OwnSide(roster);
    std::vector<HeroEntry> kept;
    kept.reserve(full.size());
    for (std::size_t k = 0; k < full.size(); ++k) {
        // Side is read from the roster as it is now, not from the entry's own flag, so a kept
        // entry may carry an older label.
        if (k == 0 || At(roster, static_cast<std::size_t>(full[k].index)).Side == own) {
            kept.push_back(full[k]);
        }
    }
    return kept;
}

} // namespace core
