#pragma once

#include "core/format/record.h"
#include "core/format/sides.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// How a backup differs from a save as it is now: what a restore of it would
// change, general by general and field by field. Values are the file's
// codes and numbers; naming them is the window's.
namespace core {

// Whether the bytes can be loaded as a save (CheckLoadable).
bool IsLoadableSave(std::span<const std::uint8_t> bytes);

// The record counts of the two, how many generals both list differ, and
// whether anything of the file outside the hero records differs: the game's
// own data in front of record 0 and behind the last record.
struct SaveComparison {
    std::int32_t countNow = 0;  // HeroCount of the save now
    std::int32_t countThen = 0; // and of the backup
    std::int32_t heroesDiffering = 0;
    bool otherDataDiffers = false;

    // The two files hold the same bytes.
    bool Same() const { return countNow == countThen && heroesDiffering == 0 && !otherDataDiffers; }
    bool operator==(const SaveComparison&) const = default;
};

// One field of one general that differs: the side, one of the seven
// numbers, the troop type or one item slot.
struct FieldChange {
    HeroEntry hero; // as the hero list of the save now names the general
    FieldId field;
    std::size_t slot = 0; // the item slot, for FieldId::Items
    std::int32_t now = 0;
    std::int32_t then = 0;
    bool operator==(const FieldChange&) const = default;
};

struct SaveChanges {
    SaveComparison comparison;
    // The first changes, in roster order and the record layout's order
    // within a general, as many as asked for.
    std::vector<FieldChange> first;
    // All changes, those in `first` among them.
    std::size_t total = 0;
};

// The generals compared are those both list: the leader always, then the
// records both counts cover. Nothing when either cannot be loaded.
std::optional<SaveComparison> CompareSaves(std::span<const std::uint8_t> now,
                                           std::span<const std::uint8_t> then);
// As CompareSaves, with the fields that differ: the first `limit` of them
// and how many there are.
std::optional<SaveChanges> ChangesBetween(std::span<const std::uint8_t> now,
                                          std::span<const std::uint8_t> then, std::size_t limit);

} // namespace core
