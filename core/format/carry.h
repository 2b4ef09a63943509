#pragma once

#include "core/format/record.h"

#include <span>
#include <vector>

// The player's unsaved edits carried onto a save the game wrote since it was
// read: the player keeps what he typed, the game keeps the rest of its progress.
namespace core {

// Counted in fields: the side, each of the seven numbers, the troop type or
// one item slot of one general.
struct CarryCounts {
    int carried = 0;     // the player's value went onto the save read again
    int alsoChanged = 0; // of those, fields the game had changed too
    int lost = 0;        // edits of generals the save read again no longer has
    bool operator==(const CarryCounts&) const = default;
};

// `loaded`: the generals as read from the save, `edited`: as the window holds
// them now, `reread`: as read from the save again. Every field that differs
// between loaded and edited takes the edited value in reread; every other
// field keeps the file's.
CarryCounts CarryEdits(std::span<const HeroRec> loaded, std::span<const HeroRec> edited,
                       std::vector<HeroRec>& reread);

} // namespace core
