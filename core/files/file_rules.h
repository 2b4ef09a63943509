#pragma once

// The file layer's rules that are the same on every system: each system
// tells the facts they read (a file's attributes or mode bits, its times).
#include <cstdint>
#include <ctime>
#include <optional>

namespace core::file_rules {

// Who may write a file, as its system tells it.
struct Writers {
    // Windows' read-only attribute.
    bool readOnly = false;
    // The write bits of the file's mode (owner, group and others, 0222);
    // none where the system keeps no mode (Windows).
    std::optional<std::uint32_t> writeBits;
};

// The write bits of the owner, the group and others in a mode.
inline constexpr std::uint32_t AnyWriteBit = 0222;

// Whether nobody may write the file: the game and every other user would
// find it read-only, so the editor refuses it too, even where it could write
// it (root on Linux, Wine as root).
inline bool NobodyMayWrite(const Writers& writers) {
    return writers.readOnly || (writers.writeBits && (*writers.writeBits & AnyWriteBit) == 0);
}

// Where locks cannot show a running save (a file system that keeps none, or
// a network share, whose locks are this machine's only), a leftover
// temporary file younger than this may be a running save's.
inline constexpr std::time_t UnlockedLeftoverAge = 10 * 60;

// Whether a leftover temporary file last written at `writtenAt` is old
// enough at `now` to be no running save's, where no lock can tell. One
// written later than now (a clock set back) may be a running save's.
inline bool OldEnoughToRemove(std::time_t writtenAt, std::time_t now) {
    return now - writtenAt >= UnlockedLeftoverAge;
}

} // namespace core::file_rules
