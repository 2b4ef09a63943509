#pragma once

#include "core/format/roster.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the roster turns into the side and hero lists of the window, and how a
// side is read back from its entry. Texts are UTF-8.
namespace core {

// The leader's side, read afresh each time a list is built.
std::uint8_t OwnSide(const Roster& roster);

// "3-我方" for the own side, "12-敌方" for any other.
std::string SideEntry(std::uint8_t side, bool own);

// The side number an entry shows: the whole decimal number in front of its
// "-". Nothing when the text does not start with one that fits a side.
std::optional<std::uint8_t> SideOfEntry(std::string_view text);

// One entry per distinct side, in order of first appearance, leader's first.
std::vector<std::string> BuildSideList(const Roster& roster);

// One entry of the hero list. Its text, "我方将领12" or "敌方将领12", follows
// from the roster index and the side label fixed when the list was built, so
// the entry is a snapshot that a million of cost no strings until shown.
struct HeroEntry {
    std::int32_t index; // roster index, kept by the window as the entry's data
    bool own;           // labelled own side when the list was built

    std::string Text() const;
    bool operator==(const HeroEntry&) const = default;
};

HeroEntry MakeHeroEntry(const Roster& roster, std::int32_t index);

// Entries for records 0 to HeroCount - 1 (the leader alone when HeroCount is 0).
std::vector<HeroEntry> BuildHeroList(const Roster& roster);

// The entries of a full list whose general is on the own side; the leader's
// entry always stays. Built in one pass.
std::vector<HeroEntry> FilterOwnSide(const Roster& roster, const std::vector<HeroEntry>& full);

} // namespace core
